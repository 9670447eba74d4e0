// The two report channels: the log console (status lines with a timestamp, collected all the
// time) and the trace file (written only while a support level is set), and the support log
// that packs both into the enciphered file for support.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/app_strings.h"
#include "core/host.h"
#include "platform/clock.h"
#include "platform/shell.h"

namespace core {

inline constexpr std::string_view kTraceFileName = "meldo.txt";
inline constexpr std::string_view kSupportFileName = "meldo.log";
// Support levels: the support log (trace packed at the end), and two plain trace levels.
inline constexpr std::string_view kSupportLevel = "3333";
inline constexpr std::string_view kPlainTraceLevel1 = "11";
inline constexpr std::string_view kPlainTraceLevel2 = "12";
inline constexpr std::string_view kSupportButtonId = "button-support";

// The log console window, as the user interface provides it.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  // Appends to the window's text and scrolls to its end.
  virtual void Append(std::string_view text) = 0;
  // The window's whole text.
  virtual std::string Text() const = 0;
  virtual void SetVisible(bool visible) = 0;
  // Empties the window's text.
  virtual void Clear() {}
};

class Log {
 public:
  // `log_folder` is created (with its parents) when the trace file is first written.
  Log(const platform::Clock& clock, std::string log_folder, platform::Shell& shell);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // The console window now exists (or, with nullptr, is gone). Its visibility follows the
  // console flag; lines collected meanwhile move in when it is visible.
  void AttachConsole(ConsoleSink* console);

  // A console line: "\r\n" pairs removed, blanks trimmed, the local time "%y/%m/%d-%H:%M:%S "
  // in front and "\r\n" at the end. Text that is empty after trimming adds nothing.
  void StatusLine(std::string_view text);
  // Console text as it stands, without a timestamp.
  void ConsoleText(std::string_view text);
  // Empties the console: the window's text and the lines waiting for it.
  void ClearConsole();
  // Everything the console has collected: the window's text, then what waits for it.
  std::string ConsoleContents() const;

  // Appends `text` (with a final "\n" added when missing) to the trace file while a trace
  // level is set. The first write of a run creates or replaces the file; a file that cannot
  // be created is silently not written.
  void Trace(std::string_view text);

  const std::string& support_level() const { return level_; }
  void set_support_level(std::string level) { level_ = std::move(level); }
  bool support_log_on() const { return level_ == kSupportLevel; }

  // The menu command that switches the support log on (after asking) or off.
  void ToggleSupportLog(Host& host);
  // Switches the support log off: closes the trace and, for the support level, packs it with
  // the console's text into the support file, deletes the trace and opens the log folder.
  // Also called at program end while the support log is on.
  void EndSupportLog(Host& host);

  // The menu command that shows or hides the console.
  void ToggleConsole();
  // Shows or hides the console as the menu command does (status line included), but only
  // when that changes anything: for the window's own close button, after which the flag must
  // say hidden.
  void SetConsoleVisible(bool visible);
  bool console_visible() const { return console_visible_; }

  std::string TraceFilePath() const { return log_folder_ + std::string(kTraceFileName); }
  std::string SupportFilePath() const;

 private:
  void AddToConsole(std::string_view text);
  void FlushPending();
  bool OpenTrace();
  void CloseTrace();
  void WriteTrace(std::string_view text);

  const platform::Clock& clock_;
  std::string log_folder_;
  platform::Shell& shell_;
  std::string level_;
  ConsoleSink* console_ = nullptr;
  bool console_visible_ = false;
  std::string pending_;
  int trace_fd_ = -1;
  bool trace_failed_ = false;  // creating the file failed once this run: do not retry
};

// The question asked before the support log starts.
extern const std::string_view kSupportLogQuestion;

}  // namespace core
