// Reading the groupware's schedule answers ("schedule.getDatas") into schedule records: each
// answer part that the windowed fetch hands back, and a saved answer for the import.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/entry_log.h"
#include "schedule/answer_scan.h"
#include "schedule/schedule_record.h"

namespace schedule {

// Where the entries of a schedule answer are.
inline constexpr std::string_view kScheduleEntryPath[] = {
    "methodResponse", "params", "param", "value", "array", "data", "value", "struct"};

enum class AnswerRead {
  kRead,        // every entry was read, taken, flagged or dropped
  kAborted,     // the user cancelled; the entries appended so far stay
  kUnreadable,  // not a well-formed "methodResponse": nothing of it was appended
};

// Reduces a flattened list of participants or facilities ("name 山田 太郎 uid 12 name 営業部
// gid 3") to the names, joined by ";": each name is the text after a word "name" up to the
// next separator word, without the blanks around it. Words are matched whole. A text in which
// no separator word occurs is returned as it is.
std::string ReduceNames(std::string_view flattened, std::initializer_list<std::string_view> words);

// Reads answers into the groupware list of one run (or one import). Ids are checked against
// everything in the list, so the entry that two overlapping slices both deliver is kept once.
class GroupwareScheduleReader {
 public:
  // `list` receives the records; `aborted` is asked before each entry (it may let the user
  // interface work); `report` receives a line for each answer or entry that cannot be read.
  GroupwareScheduleReader(std::vector<COfficeSchedule>& list, ReadOptions options,
                          core::EntryCounterLog& log, std::function<bool()> aborted,
                          std::function<void(std::string_view)> report);

  // Reads one answer (UTF-8 text). Entries that cannot be read soundly (no members, no id, a
  // date or time that does not parse, an unknown repeat rule) are dropped with a line to
  // `report`; the rest of the answer is read.
  AnswerRead Read(std::string_view answer);

  // Read of an answer given as the CP932 bytes the server sent: the same records, lines and
  // outcome as Read of its decoded text, with each entry decoded on its own, so that the
  // answer is never held decoded as a whole.
  AnswerRead ReadCp932(std::string_view body);

  // The ids of the entries dropped because they could not be read: their pairs must not be
  // taken for deletions.
  const std::vector<std::string>& unreadable_ids() const { return unreadable_ids_; }

 private:
  // Steps after the members are stored; false (with `report` told) when the entry is dropped
  // as unsound.
  // The entries of an answer whose scan went well; with `cp932`, `answer` is CP932 bytes.
  AnswerRead ReadEntries(std::string_view answer, const AnswerScan& scan, bool cp932);
  bool Complete(COfficeSchedule& record);
  void Append(COfficeSchedule&& record);

  std::vector<COfficeSchedule>& list_;
  ReadOptions options_;
  core::EntryCounterLog& log_;
  std::function<bool()> aborted_;
  std::function<void(std::string_view)> report_;
  std::unordered_set<std::string> ids_;
  std::vector<std::string> unreadable_ids_;
};

// Texts of the lines about answers and entries that cannot be read.
inline constexpr std::string_view kUnreadableAnswerText =
    "サイボウズ Office のスケジュールの応答を読み取れませんでした。";
inline constexpr std::string_view kSkippedEntryText =
    "サイボウズ Office のスケジュールを読み飛ばしました。";

}  // namespace schedule
