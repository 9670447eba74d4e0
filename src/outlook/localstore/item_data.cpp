#include "outlook/localstore/item_data.h"

#include <nlohmann/json.hpp>

namespace outlook::localstore {
namespace {

using nlohmann::json;

std::string Text(const DateTime& t) { return t.ToString(); }

DateTime Time(const json& j, const char* key, const DateTime& fallback) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return fallback;
  std::optional<DateTime> t = DateTime::Parse(it->get<std::string>());
  return t ? *t : fallback;
}

json FieldsJson(const AppointmentFields& f) {
  return json{{"subject", f.subject},
              {"body", f.body},
              {"categories", f.categories},
              {"location", f.location},
              {"attendees", f.attendees},
              {"reminder_file", f.reminder_file},
              {"importance", f.importance},
              {"sensitivity", f.sensitivity},
              {"start", Text(f.start)},
              {"end", Text(f.end)},
              {"all_day", f.all_day},
              {"reminder_set", f.reminder_set},
              {"reminder_minutes", f.reminder_minutes},
              {"reminder_sound", f.reminder_sound}};
}

AppointmentFields FieldsFrom(const json& j) {
  AppointmentFields f;
  f.subject = j.value("subject", "");
  f.body = j.value("body", "");
  f.categories = j.value("categories", "");
  f.location = j.value("location", "");
  f.attendees = j.value("attendees", "");
  f.reminder_file = j.value("reminder_file", "");
  f.importance = j.value("importance", 1);
  f.sensitivity = j.value("sensitivity", 0);
  f.start = Time(j, "start", f.start);
  f.end = Time(j, "end", f.end);
  f.all_day = j.value("all_day", false);
  f.reminder_set = j.value("reminder_set", true);
  f.reminder_minutes = j.value("reminder_minutes", 15);
  f.reminder_sound = j.value("reminder_sound", false);
  return f;
}

}  // namespace

std::string ToJson(const ItemData& d) {
  json j = FieldsJson(d.appointment);
  j["class"] = static_cast<int>(d.item_class);
  j["folder"] = d.folder;
  if (d.pattern) {
    const Pattern& p = *d.pattern;
    j["pattern"] = json{{"type", p.type},
                        {"interval", p.interval},
                        {"mask", p.day_of_week_mask},
                        {"day_of_month", p.day_of_month},
                        {"month_of_year", p.month_of_year},
                        {"instance", p.instance},
                        {"start_date", Text(p.start_date)},
                        {"end_date", Text(p.end_date)},
                        {"start_seconds", p.start_seconds},
                        {"duration", p.duration_minutes}};
    json exceptions = json::array();
    for (const OccurrenceException& e : d.exceptions) {
      json x{{"original", Text(e.original)}, {"deleted", e.deleted}};
      if (!e.deleted) x["fields"] = FieldsJson(e.fields);
      exceptions.push_back(std::move(x));
    }
    j["exceptions"] = std::move(exceptions);
  }
  if (d.item_class == ObjectClass::kTask) {
    j["due"] = Text(d.due);
    j["complete"] = d.complete;
    j["completed"] = Text(d.completed);
    j["task_reminder"] = d.task_reminder;
  }
  if (d.item_class == ObjectClass::kContact) {
    j["last_name"] = d.last_name;
    j["first_name"] = d.first_name;
    j["yomi_last"] = d.yomi_last;
    j["yomi_first"] = d.yomi_first;
    j["job_title"] = d.job_title;
    j["mail"] = d.mail;
    j["business_phone"] = d.business_phone;
    j["home_phone"] = d.home_phone;
  }
  return j.dump();
}

ItemData FromJson(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  if (!j.is_object()) throw ComError(error::kFail, "the store holds a damaged item");
  ItemData d;
  try {
    d.appointment = FieldsFrom(j);
    d.item_class = static_cast<ObjectClass>(j.value("class", 26));
    d.folder = j.value("folder", kFolderCalendar);
    if (auto it = j.find("pattern"); it != j.end() && it->is_object()) {
      Pattern p;
      p.type = it->value("type", 1);
      p.interval = it->value("interval", 1);
      p.day_of_week_mask = it->value("mask", 0);
      p.day_of_month = it->value("day_of_month", 0);
      p.month_of_year = it->value("month_of_year", 0);
      p.instance = it->value("instance", 0);
      p.start_date = Time(*it, "start_date", p.start_date);
      p.end_date = Time(*it, "end_date", p.end_date);
      p.start_seconds = it->value("start_seconds", 0);
      p.duration_minutes = it->value("duration", 0);
      d.pattern = p;
      for (const json& x : j.value("exceptions", json::array())) {
        OccurrenceException e;
        e.original = Time(x, "original", e.original);
        e.deleted = x.value("deleted", false);
        if (auto f = x.find("fields"); f != x.end()) e.fields = FieldsFrom(*f);
        d.exceptions.push_back(std::move(e));
      }
    }
    d.due = Time(j, "due", kNoDate);
    d.complete = j.value("complete", false);
    d.completed = Time(j, "completed", kNoDate);
    d.task_reminder = j.value("task_reminder", false);
    d.last_name = j.value("last_name", "");
    d.first_name = j.value("first_name", "");
    d.yomi_last = j.value("yomi_last", "");
    d.yomi_first = j.value("yomi_first", "");
    d.job_title = j.value("job_title", "");
    d.mail = j.value("mail", "");
    d.business_phone = j.value("business_phone", "");
    d.home_phone = j.value("home_phone", "");
  } catch (const json::exception&) {
    throw ComError(error::kFail, "the store holds a damaged item");
  }
  return d;
}

std::string MessageClassOf(ObjectClass item_class) {
  switch (item_class) {
    case ObjectClass::kAppointment:
      return "IPM.Appointment";
    case ObjectClass::kContact:
      return "IPM.Contact";
    case ObjectClass::kNote:
      return "IPM.StickyNote";
    case ObjectClass::kTask:
      return "IPM.Task";
    case ObjectClass::kDistributionList:
      return "IPM.DistList";
  }
  return "IPM";
}

}  // namespace outlook::localstore
