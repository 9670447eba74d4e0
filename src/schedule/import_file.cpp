/*
 * Reads a saved groupware exchange from disk, cuts out the "schedule.getDatas" answer, parses it
 * with the live groupware reader into the kind's import list, and arms the engine's import mode
 * only once all of that has succeeded. PrepareImportFromFile clears the mode and the list before
 * anything can fail, so every early return leaves no import pending. ImportReadReport builds the
 * console text shown after a successful read.
 */
#include "schedule/import_file.h"

#include "core/entry_log.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "schedule/groupware_reader.h"

namespace schedule {

// Each marker is searched only after the previous one: the declaration after the method name, the
// end tag after the declaration, so a declaration or end tag earlier in the file is skipped. The
// returned view ends just past "</methodResponse>".
std::optional<std::string_view> ImportAnswer(std::string_view file) {
  constexpr std::string_view kMethod = "<methodName>schedule.getDatas</methodName>";
  constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>";
  constexpr std::string_view kEnd = "</methodResponse>";
  size_t method = file.find(kMethod);
  if (method == std::string_view::npos) return std::nullopt;
  size_t start = file.find(kDeclaration, method + kMethod.size());
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = file.find(kEnd, start);
  if (end == std::string_view::npos) return std::nullopt;
  return file.substr(start, end + kEnd.size() - start);
}

std::optional<int> PrepareImportFromFile(ScheduleKind& kind, core::SyncEngine& engine,
                                         const core::RunSettings& settings, core::Host& host,
                                         const std::string& path, int import_bits,
                                         std::string* problem) {
  // Reset first, so a missing file, a missing marker or an unreadable answer all return with an
  // empty list and no import mode set.
  engine.set_import_mode(0);
  kind.import_list().clear();
  std::optional<std::string> file = platform::ReadWholeFile(path);
  if (!file) {
    *problem = std::string(kImportNoFile) + " " + path;
    return std::nullopt;
  }
  std::optional<std::string_view> answer = ImportAnswer(*file);
  if (!answer) {
    *problem = std::string(kImportNoAnswer) + " " + path;
    return std::nullopt;
  }
  core::EntryCounterLog log(host);
  std::vector<COfficeSchedule> read;
  // Everything in the file is imported: the past-data limit and the excluded menu words are
  // for what a sync creates, so today's date plays no part.
  ReadOptions options = MakeReadOptions(settings, core::CalendarDate{});
  options.limit_on = false;
  options.excluded_words.clear();
  GroupwareScheduleReader reader(
      read, options, log, [] { return false; },
      [&](std::string_view line) { host.StatusLine(line); });
  // The file holds CP932 bytes and the reader takes UTF-8; any result other than kRead is a
  // failure, and the records read so far stay in the local vector.
  if (reader.Read(platform::Cp932ToUtf8(*answer)) != AnswerRead::kRead) {
    *problem = std::string(kUnreadableAnswerText) + " " + path;
    return std::nullopt;
  }
  log.Flush();
  // The list is assigned only after a complete read, and the import mode is set after it, so the
  // mode never points at a partial list.
  kind.import_list() = std::move(read);
  engine.set_import_mode(import_bits);
  return static_cast<int>(kind.import_list().size());
}

std::string ImportReadReport(int count, int import_bits) {
  std::string text = "────────────────────────────\r\n" + std::to_string(count) +
                     " 件のデータを読み込みました。\r\n";
  if (import_bits & core::import_mode::kToGroupware) text += "【 Office 】にインポートします。\r\n";
  if (import_bits & core::import_mode::kToOutlook) text += "【 Outlook 】にインポートします。\r\n";
  text +=
      "シンクボタンを押してインポートを実行してください。\r\nインポートは１回のみです。\r\n"
      "Officeには一括転送モードを使用します。\r\nキャンセルする場合はアプリケーションを終了して"
      "ください。\r\n────────────────────────────\r\n";
  return text;
}

}  // namespace schedule
