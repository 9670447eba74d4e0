#include "core/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/support_file.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace core {
namespace {

// A console that nobody opens must not grow without end over weeks of automatic runs: past
// this size the oldest lines waiting for it are dropped.
constexpr size_t kMaxPendingBytes = 4 << 20;

constexpr std::string_view kConsoleHeader = "\n┏━━━━━━━━━┓\n┃【コンソールログ】┃\n┗━━━━━━━━━┛\n\n";

std::string RemoveCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

const std::string_view kSupportLogQuestion =
    "サポートに必要なログファイルを作成します。\n"
    "\n"
    "同期の後、このメニューのチェックを外すか、プログラムを終了すると、"
    "ログファイル（meldo.log）のあるフォルダーが開きます。\n"
    "Outlook とサイボウズ Office のバージョン、問題の内容を添えて、"
    "このファイルをサポートへお送りください。\n"
    "\n"
    "・ログファイルは暗号化されています。\n"
    "・拡張子は LOG です。ファイルブラウザーの設定によっては拡張子が表示されません。\n"
    "・起動するたびに前回のログファイルは破棄されます。\n"
    "・同期を繰り返すとファイルが大きくなります。\n"
    "\n"
    "ログファイル[ meldo.log ]を作成しますか？";

Log::Log(const platform::Clock& clock, std::string log_folder, platform::Shell& shell)
    : clock_(clock),
      log_folder_(platform::WithTrailingSlash(std::move(log_folder))),
      shell_(shell) {}

Log::~Log() { CloseTrace(); }

void Log::AttachConsole(ConsoleSink* console) {
  console_ = console;
  if (!console_) return;
  console_->SetVisible(console_visible_);
  if (console_visible_) FlushPending();
}

void Log::ClearConsole() {
  pending_.clear();
  if (console_) console_->Clear();
}

void Log::StatusLine(std::string_view text) {
  std::string cleaned = RemoveCrLf(text);
  std::string_view trimmed = platform::TrimBlanks(cleaned);
  if (trimmed.empty()) {
    if (console_ && console_visible_) FlushPending();
    return;
  }
  std::string line = platform::FormatTime("%y/%m/%d-%H:%M:%S ", clock_.LocalNow());
  line.append(trimmed);
  line += "\r\n";
  AddToConsole(line);
}

void Log::ConsoleText(std::string_view text) { AddToConsole(text); }

void Log::AddToConsole(std::string_view text) {
  if (console_ && console_visible_) {
    FlushPending();
    console_->Append(text);
    return;
  }
  size_t keep = kMaxPendingBytes / 4 * 3;
  if (text.size() > keep) {
    // A piece larger than what is kept replaces it: only its end would stay anyway, and
    // appending it whole first would hold it twice.
    pending_.clear();
    text.remove_prefix(text.size() - keep);
    size_t line = text.find('\n');
    if (line != std::string_view::npos) text.remove_prefix(line + 1);
  }
  if (pending_.size() + text.size() > pending_.capacity() && pending_.size() >= (256 << 10)) {
    // A long run's lines: room for all that is kept at once, instead of copying megabytes at
    // every doubling. Room that is not written to costs no memory.
    pending_.reserve(kMaxPendingBytes + keep);
  }
  pending_.append(text);
  if (pending_.size() > kMaxPendingBytes) {
    // Cut down to three quarters, so that the cost of moving the text is paid only now and
    // then, not for every line.
    size_t cut = pending_.find('\n', pending_.size() - keep);
    pending_.erase(0, cut == std::string::npos ? pending_.size() - keep : cut + 1);
  }
  if (pending_.capacity() > 2 * kMaxPendingBytes) pending_.shrink_to_fit();
}

void Log::FlushPending() {
  if (pending_.empty()) return;
  console_->Append(pending_);
  pending_.clear();
}

std::string Log::ConsoleContents() const {
  return (console_ ? console_->Text() : std::string()) + pending_;
}

void Log::ToggleConsole() { SetConsoleVisible(!console_visible_); }

void Log::SetConsoleVisible(bool visible) {
  if (visible == console_visible_) return;
  console_visible_ = visible;
  StatusLine(std::string("サポートコンソール") + (console_visible_ ? "表示..." : "非表示..."));
  if (console_) {
    console_->SetVisible(console_visible_);
    if (console_visible_) FlushPending();
  }
}

std::string Log::SupportFilePath() const {
  // The trace file's path with its extension replaced.
  std::string path = TraceFilePath();
  return path.substr(0, path.rfind('.') + 1) + "log";
}

bool Log::OpenTrace() {
  if (trace_fd_ >= 0) return true;
  if (trace_failed_) return false;
  if (!platform::CreateFolderTree(log_folder_)) {
    trace_failed_ = true;
    return false;
  }
  // Replaced, so every run begins a new file; owner-only and locked, as the trace may hold
  // the user's data.
  unlink(TraceFilePath().c_str());
  trace_fd_ = open(TraceFilePath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (trace_fd_ < 0) {
    trace_failed_ = true;
    return false;
  }
  flock(trace_fd_, LOCK_EX | LOCK_NB);
  return true;
}

void Log::CloseTrace() {
  if (trace_fd_ >= 0) close(trace_fd_);
  trace_fd_ = -1;
}

void Log::WriteTrace(std::string_view text) {
  std::string bytes = platform::Utf8ToCp932(text);
  if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
  platform::WriteAll(trace_fd_, bytes);
}

void Log::Trace(std::string_view text) {
  if (level_ != kSupportLevel && level_ != kPlainTraceLevel1 && level_ != kPlainTraceLevel2) {
    return;
  }
  if (!OpenTrace()) return;
  WriteTrace(text);
}

void Log::ToggleSupportLog(Host& host) {
  if (support_log_on()) {
    EndSupportLog(host);
    return;
  }
  if (host.ShowMessageBox(kSupportLogQuestion, kApplicationTitle, mb::kYesNo | mb::kIconQuestion) !=
      id::kYes) {
    return;
  }
  level_ = std::string(kSupportLevel);
  host.ShowPageElement(kSupportButtonId, true);
  Trace("【サポートメニューの開始】");
  StatusLine("サポートログ開始...");
}

void Log::EndSupportLog(Host& host) {
  StatusLine("サポートログ終了...");
  if (trace_fd_ >= 0 && level_ != kSupportLevel) CloseTrace();
  if (trace_fd_ >= 0) {
    WriteTrace(kConsoleHeader);
    WriteTrace(ConsoleContents());
    CloseTrace();
    // The trace stays where it is unless the support file was written in full.
    std::optional<std::string> plain = platform::ReadWholeFile(TraceFilePath());
    if (plain && platform::ReplaceFileAtomically(SupportFilePath(), EncipherSupportFile(*plain))) {
      unlink(TraceFilePath().c_str());
    }
    shell_.Open(log_folder_);
  }
  level_.clear();
  trace_failed_ = false;
  host.ShowPageElement(kSupportButtonId, false);
}

}  // namespace core
