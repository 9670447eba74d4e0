// What the store keeps of an item, and its JSON form in the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outlook/date_time.h"
#include "outlook/localstore/recurrence.h"
#include "outlook/outlook.h"

namespace outlook::localstore {

// The properties an appointment or one of its occurrences has.
struct AppointmentFields {
  std::string subject, body, categories, location, attendees, reminder_file;
  int importance = 1;
  int sensitivity = 0;
  DateTime start, end;
  bool all_day = false;
  bool reminder_set = true;
  int reminder_minutes = 15;
  bool reminder_sound = false;
};

struct OccurrenceException {
  DateTime original;  // the start the occurrence had in the series
  bool deleted = false;
  AppointmentFields fields;  // the changed occurrence (unused when deleted)
};

struct ItemData {
  ObjectClass item_class = ObjectClass::kAppointment;
  int folder = kFolderCalendar;
  // Appointments keep everything in `appointment`; other items use its text fields.
  AppointmentFields appointment;
  std::optional<Pattern> pattern;
  std::vector<OccurrenceException> exceptions;  // ordered by original start
  // Tasks.
  DateTime due = kNoDate;
  bool complete = false;
  DateTime completed = kNoDate;
  bool task_reminder = false;
  // Contacts.
  std::string last_name, first_name, yomi_last, yomi_first, job_title, mail, business_phone,
      home_phone;
};

std::string ToJson(const ItemData& data);
// Throws ComError when the text is not an item.
ItemData FromJson(std::string_view text);

std::string MessageClassOf(ObjectClass item_class);

}  // namespace outlook::localstore
