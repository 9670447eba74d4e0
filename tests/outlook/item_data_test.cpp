// The store's item documents: what is written reads back the same, documents of other shapes
// (another key order, blanks, escapes, members left out or unknown) read as JSON says, and a
// document that is no item is refused.
#include "outlook/localstore/item_data.h"

#include <gtest/gtest.h>

#include <string>

namespace outlook::localstore {
namespace {

// Compares field by field, so a failure names the field that differs.
void ExpectSameFields(const AppointmentFields& a, const AppointmentFields& b) {
  EXPECT_EQ(a.subject, b.subject);
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(a.categories, b.categories);
  EXPECT_EQ(a.location, b.location);
  EXPECT_EQ(a.attendees, b.attendees);
  EXPECT_EQ(a.reminder_file, b.reminder_file);
  EXPECT_EQ(a.importance, b.importance);
  EXPECT_EQ(a.sensitivity, b.sensitivity);
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.all_day, b.all_day);
  EXPECT_EQ(a.reminder_set, b.reminder_set);
  EXPECT_EQ(a.reminder_minutes, b.reminder_minutes);
  EXPECT_EQ(a.reminder_sound, b.reminder_sound);
}

// Covers every ItemData field for any item class.
void ExpectSameItem(const ItemData& a, const ItemData& b) {
  EXPECT_EQ(a.item_class, b.item_class);
  EXPECT_EQ(a.folder, b.folder);
  ExpectSameFields(a.appointment, b.appointment);
  EXPECT_EQ(a.pattern, b.pattern);
  // Sizes are asserted first so the loop below never indexes past the shorter list; the ASSERT
  // returns from this helper only.
  ASSERT_EQ(a.exceptions.size(), b.exceptions.size());
  for (size_t i = 0; i < a.exceptions.size(); ++i) {
    EXPECT_EQ(a.exceptions[i].original, b.exceptions[i].original);
    EXPECT_EQ(a.exceptions[i].deleted, b.exceptions[i].deleted);
    ExpectSameFields(a.exceptions[i].fields, b.exceptions[i].fields);
  }
  EXPECT_EQ(a.due, b.due);
  EXPECT_EQ(a.complete, b.complete);
  EXPECT_EQ(a.completed, b.completed);
  EXPECT_EQ(a.task_reminder, b.task_reminder);
  EXPECT_EQ(a.last_name, b.last_name);
  EXPECT_EQ(a.first_name, b.first_name);
  EXPECT_EQ(a.yomi_last, b.yomi_last);
  EXPECT_EQ(a.yomi_first, b.yomi_first);
  EXPECT_EQ(a.job_title, b.job_title);
  EXPECT_EQ(a.mail, b.mail);
  EXPECT_EQ(a.business_phone, b.business_phone);
  EXPECT_EQ(a.home_phone, b.home_phone);
}

// A weekly series whose texts need escaping (quotes, backslashes, CR/LF, tab, control bytes, DEL,
// non-ASCII characters), plus one deleted and one moved exception.
ItemData Series() {
  ItemData d;
  d.appointment.subject = "会議:定例 \"週次\" C:\\temp\\a";
  d.appointment.body = "一行目\r\n二行目\t\x01\x1f end \x7f ñ 😀";
  d.appointment.categories = "会議";
  d.appointment.location = "第一会議室 / 本館";
  d.appointment.attendees = "山田 太郎; 鈴木 花子";
  d.appointment.reminder_file = "/usr/share/sounds/bell.wav";
  d.appointment.importance = 2;
  d.appointment.sensitivity = 2;
  d.appointment.start = {2026, 10, 20, 9, 30, 0};
  d.appointment.end = {2026, 10, 20, 10, 45, 0};
  d.appointment.reminder_set = false;
  d.appointment.reminder_minutes = 1440;
  d.appointment.reminder_sound = true;
  Pattern p;
  p.type = kRecursWeekly;
  p.interval = 2;
  // Three mask bits set: 2 | 8 | 32 = 42.
  p.day_of_week_mask = 2 | 8 | 32;
  p.start_date = {2026, 10, 20, 0, 0, 0};
  p.end_date = {2027, 3, 9, 0, 0, 0};
  // 9 * 3600 + 1800 = 34200 seconds, i.e. 9:30, and 75 minutes runs to 10:45, matching the
  // appointment's start and end.
  p.start_seconds = 9 * 3600 + 1800;
  p.duration_minutes = 75;
  d.pattern = p;
  OccurrenceException deleted;
  deleted.original = {2026, 11, 3, 9, 30, 0};
  deleted.deleted = true;
  OccurrenceException moved;
  moved.original = {2026, 11, 17, 9, 30, 0};
  // The moved occurrence starts as a copy of the series fields, so only its subject and times
  // differ.
  moved.fields = d.appointment;
  moved.fields.subject = "会議:定例(変更)";
  moved.fields.start = {2026, 11, 18, 13, 0, 0};
  moved.fields.end = {2026, 11, 18, 14, 0, 0};
  d.exceptions = {deleted, moved};
  return d;
}

TEST(ItemDataTest, WhatIsWrittenReadsBackTheSame) {
  ItemData series = Series();
  // Round trip: ToJson then FromJson must give back every field unchanged.
  ExpectSameItem(FromJson(ToJson(series)), series);

  ItemData task;
  task.item_class = ObjectClass::kTask;
  task.folder = kFolderTasks;
  task.appointment.subject = "報告書";
  task.due = {2027, 1, 31, 0, 0, 0};
  task.complete = true;
  task.completed = {2027, 1, 30, 0, 0, 0};
  task.task_reminder = true;
  ExpectSameItem(FromJson(ToJson(task)), task);

  ItemData contact;
  contact.item_class = ObjectClass::kContact;
  contact.folder = kFolderContacts;
  contact.last_name = "山田";
  contact.first_name = "太郎";
  contact.yomi_last = "ヤマダ";
  contact.yomi_first = "タロウ";
  contact.job_title = "課長";
  contact.mail = "yamada@example.com";
  contact.business_phone = "03-1234-5678";
  // An empty text must read back as empty.
  contact.home_phone = "";
  ExpectSameItem(FromJson(ToJson(contact)), contact);
}

// Texts are read many bytes at a time: a character that needs care must be found wherever it
// stands in a long text, also across the edges of each step.
TEST(ItemDataTest, SpecialCharactersAnywhereInALongText) {
  // Each special text is placed at offsets 0 to 17 inside 20 plain bytes: at = 5 gives five 'a',
  // the special text, then fifteen 'b'.
  for (const std::string special :
       {"\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f", "/", "~", " ", "あ", "\xf0\x9f\x98\x80"}) {
    for (size_t at = 0; at < 18; ++at) {
      ItemData d;
      d.appointment.subject = std::string(at, 'a') + special + std::string(20 - at, 'b');
      EXPECT_EQ(FromJson(ToJson(d)).appointment.subject, d.appointment.subject) << at;
    }
  }
  // Unescaped control characters inside a JSON string are not valid JSON, so each must be refused
  // wherever it stands.
  for (const char control : {'\n', '\t', '\x01', '\x1f'}) {
    for (size_t at = 0; at < 18; ++at) {
      std::string text = std::string(at, 'a') + control + std::string(20 - at, 'b');
      EXPECT_THROW(FromJson("{\"subject\":\"" + text + "\"}"), ComError) << at;
    }
  }
}

TEST(ItemDataTest, DocumentsOfOtherShapesReadAsJson) {
  // Another order, blanks everywhere, escapes of every kind, a member nobody knows.
  const ItemData d = FromJson(
      " {\r\n \"folder\" : 9 ,\n\t\"subject\":\"\\u4f1a\\u8b70 \\ud83d\\ude00 \\\"a\\/b\\\\\","
      " \"body\":\"x\\by\\fz\\n\\r\\t\\u0001\", \"extra\": {\"a\": [1, 2.5, null, true]},"
      " \"importance\": 0, \"start\": \"2026-10-20 09:00:00\", \"end\": \"2026-10-20T10:00\","
      " \"class\": 26, \"all_day\": true } ");
  EXPECT_EQ(d.item_class, ObjectClass::kAppointment);
  EXPECT_EQ(d.folder, kFolderCalendar);
  EXPECT_EQ(d.appointment.subject, "会議 😀 \"a/b\\");
  EXPECT_EQ(d.appointment.body, std::string("x\by\fz\n\r\t\x01"));
  EXPECT_EQ(d.appointment.importance, 0);
  EXPECT_EQ(d.appointment.start, (DateTime{2026, 10, 20, 9, 0, 0}));
  // "end" has a T separator and no seconds, yet reads like the space-separated start with seconds.
  EXPECT_EQ(d.appointment.end, (DateTime{2026, 10, 20, 10, 0, 0}));
  EXPECT_TRUE(d.appointment.all_day);
  // Members left out keep what a new item has.
  EXPECT_EQ(d.appointment.location, "");
  EXPECT_EQ(d.appointment.sensitivity, 0);
  EXPECT_TRUE(d.appointment.reminder_set);
  EXPECT_EQ(d.appointment.reminder_minutes, 15);
  EXPECT_FALSE(d.pattern.has_value());
  EXPECT_EQ(d.due, kNoDate);
}

TEST(ItemDataTest, ExceptionsCountOnlyWithAPattern) {
  const std::string exceptions =
      "\"exceptions\":[{\"original\":\"2026-11-03 09:30:00\",\"deleted\":true}]";
  // Exceptions count only beside a pattern: without one, or with a null pattern, they are dropped.
  EXPECT_TRUE(FromJson("{" + exceptions + "}").exceptions.empty());
  EXPECT_TRUE(FromJson("{\"pattern\":null," + exceptions + "}").exceptions.empty());
  // Here exceptions precede the pattern and are still kept, so member order does not matter.
  const ItemData d = FromJson("{" + exceptions + ",\"pattern\":{\"type\":1,\"mask\":4}}");
  ASSERT_TRUE(d.pattern.has_value());
  EXPECT_EQ(d.pattern->type, kRecursWeekly);
  EXPECT_EQ(d.pattern->day_of_week_mask, 4);
  // Pattern members left out take their defaults: interval 1 and no end date.
  EXPECT_EQ(d.pattern->interval, 1);
  EXPECT_EQ(d.pattern->end_date, kNoEndDate);
  ASSERT_EQ(d.exceptions.size(), 1u);
  EXPECT_TRUE(d.exceptions[0].deleted);
  EXPECT_EQ(d.exceptions[0].original, (DateTime{2026, 11, 3, 9, 30, 0}));
}

TEST(ItemDataTest, TimesThatAreNoTimesKeepTheirDefault) {
  const ItemData d = FromJson(
      "{\"start\":\"tomorrow\",\"due\":\"2027-02-30\",\"end\":7,"
      "\"pattern\":{\"start_date\":\"\",\"end_date\":\"never\"}}");
  // A time that cannot be read (an unknown word, a February 30, a number) leaves the default
  // instead of refusing the document.
  EXPECT_EQ(d.appointment.start, DateTime{});
  EXPECT_EQ(d.appointment.end, DateTime{});
  EXPECT_EQ(d.due, kNoDate);
  ASSERT_TRUE(d.pattern.has_value());
  EXPECT_EQ(d.pattern->start_date, DateTime{});
  EXPECT_EQ(d.pattern->end_date, kNoEndDate);
}

TEST(ItemDataTest, NumbersOfAnyFormCount) {
  // 2.0, 1e2 and -0 are whole numbers written another way and read as 2, 100 and 0.
  const ItemData d = FromJson("{\"importance\":2.0,\"reminder_minutes\":1e2,\"folder\":-0}");
  EXPECT_EQ(d.appointment.importance, 2);
  EXPECT_EQ(d.appointment.reminder_minutes, 100);
  EXPECT_EQ(d.folder, 0);
}

TEST(ItemDataTest, ALaterMemberOfTheSameNameWins) {
  const ItemData d = FromJson(
      "{\"subject\":\"first\",\"subject\":\"second\","
      "\"pattern\":{\"interval\":3},\"pattern\":{\"mask\":8}}");
  EXPECT_EQ(d.appointment.subject, "second");
  ASSERT_TRUE(d.pattern.has_value());
  // The second pattern replaces the first whole, so interval falls back to 1 rather than keeping
  // 3.
  EXPECT_EQ(d.pattern->interval, 1);
  EXPECT_EQ(d.pattern->day_of_week_mask, 8);
}

TEST(ItemDataTest, DocumentsThatAreNoItemAreRefused) {
  // Refused are an empty or non-object document, trailing text or commas, an unclosed object, a
  // raw line break, malformed UTF-8 and escapes, wrong value types, a leading zero, and a null
  // where exception fields are expected.
  for (const std::string& text : {
           std::string(""),
           std::string("[]"),
           std::string("\"subject\""),
           std::string("{\"subject\":\"a\"} x"),
           std::string("{\"subject\":\"a\",}"),
           std::string("{\"subject\":\"a\""),
           std::string("{\"subject\":\"line\nbreak\"}"),
           std::string("{\"subject\":\"\xff\"}"),
           std::string("{\"subject\":\"\xe3\x81\"}"),
           std::string("{\"subject\":\"\xed\xa0\x80\"}"),
           std::string("{\"subject\":\"\\ud83d\"}"),
           std::string("{\"subject\":\"\\q\"}"),
           std::string("{\"subject\":7}"),
           std::string("{\"all_day\":1}"),
           std::string("{\"importance\":\"high\"}"),
           std::string("{\"importance\":01}"),
           std::string("{\"exceptions\":[{\"fields\":null}],\"pattern\":{}}"),
       }) {
    // The text is streamed into the failure message so a failing case shows which document it was.
    EXPECT_THROW(FromJson(text), ComError) << text;
  }
}

}  // namespace
}  // namespace outlook::localstore
