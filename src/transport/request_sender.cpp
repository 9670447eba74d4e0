/*
 * Sends requests to the groupware and returns the HTTP status or a transport error code.
 * SendRequest calls PostOnce and, on 401 or 500, shows the credentials dialog and retries with the
 * pair it stores. PostOnce uses the dynamically loaded transport library when a certificate
 * subject is set, and the httpx opener otherwise. Exchange builds the request, sends it and reads
 * the answer in pieces. Every Pump gives the host a turn and may set the sticky stop_exchange_
 * flag, which PostOnce resets at the start of each attempt. The trace file, when its folder
 * exists, receives the URL, body, headers and answer of each exchange.
 */
#include "transport/request_sender.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/run_settings.h"
#include "httpx/url.h"
#include "meldnet2/meldnet2.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "transport/meldo_keys.h"

namespace transport {
namespace {

// These are the flags for HTTPS requests, which skip cache writes and UI and tolerate certificate
// name and date mismatches.
constexpr unsigned kHttpsFlags =
    httpx::flag::kReload | httpx::flag::kExistingConnect | httpx::flag::kNoCacheWrite |
    httpx::flag::kSecure | httpx::flag::kIgnoreRedirectToHttp |
    httpx::flag::kIgnoreRedirectToHttps | httpx::flag::kIgnoreCertDateInvalid |
    httpx::flag::kIgnoreCertCnInvalid | httpx::flag::kNoUi | httpx::flag::kPragmaNoCache |
    httpx::flag::kCacheAsync;
constexpr unsigned kHttpFlags = httpx::flag::kReload | httpx::flag::kNoCacheWrite;
// Pins both combined values, so a changed flag constant in httpx stops the build instead of
// silently altering the requests.
static_assert(kHttpsFlags == 0xA480F380 && kHttpFlags == 0x84000000);

// A successful answer is read in 10 KB pieces and an error answer in 1 KB pieces.
constexpr size_t kSuccessPieceBytes = 10240;
constexpr size_t kErrorPieceBytes = 1024;
// Progress marks on the console while a long answer is read.
constexpr int kQuietPieces = 10;
// No mark is printed for the first 10 pieces. From piece 11 on, each piece prints ".", and every
// 25th piece (25, 50, ...) also ends the console line.
constexpr int kPiecesPerLine = 25;

// "\r\n" and lone "\n" alike become "\r\n".
void NormaliseLineEnds(std::string* text) {
  // For example "a\r\nb\nc" becomes "a\r\nb\r\nc". A lone "\r" is kept as it is.
  std::string uniform;
  uniform.reserve(text->size());
  for (size_t i = 0; i < text->size(); ++i) {
    char c = (*text)[i];
    if (c == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
    if (c == '\n') uniform += '\r';
    uniform += c;
  }
  *text = std::move(uniform);
}

// These are the callbacks through which the transport library appends to or replaces the result
// text. A null byte pointer leaves the text unchanged.
void AppendToString(void* owner, const char* bytes, size_t size) {
  if (bytes != nullptr) static_cast<std::string*>(owner)->append(bytes, size);
}

void AssignToString(void* owner, const char* bytes, size_t size) {
  if (bytes != nullptr) static_cast<std::string*>(owner)->assign(bytes, size);
}

}  // namespace

// The URL is held in the bytes it travels as, alongside its parsed parts.
struct ExchangeTarget {
  httpx::UrlParts parts;
  std::string url;  // as it travels (CP932)
};

std::string EndpointUrl(std::string_view groupware_url) { return core::RequestUrl(groupware_url); }

// Tries the library beside the program first, then "../lib/meldo" next to it (for example
// /opt/app/bin gives /opt/app/lib/meldo/<name>). When neither exists, the path beside the program
// is returned, so dlopen fails and the call yields kLibraryMissing.
std::string TransportLibraryPath(const std::string& program_folder) {
  std::string beside =
      platform::WithTrailingSlash(program_folder) + std::string(kTransportLibraryName);
  if (platform::FileExists(beside)) return beside;
  std::string installed = (std::filesystem::path(platform::WithTrailingSlash(program_folder)) /
                           "../lib/meldo" / kTransportLibraryName)
                              .lexically_normal()
                              .string();
  return platform::FileExists(installed) ? installed : beside;
}

std::string DefaultTransportLibraryPath() {
  return TransportLibraryPath(platform::ProgramFolder());
}

RequestSender::RequestSender(core::Host& host, const core::SettingsStore& settings,
                             httpx::RequestOpener opener, std::string library_path)
    : host_(host),
      settings_(settings),
      opener_(std::move(opener)),
      library_path_(std::move(library_path)) {}

// Each 401 or 500 opens a fresh dialog loaded with the last error headers and server name. A
// cancel returns that status. OK installs the newly stored pair and posts again, so the loop ends
// only on another status or a cancel.
int RequestSender::SendRequest(std::string_view url, std::string_view body, std::string* result) {
  for (;;) {
    int status = PostOnce(url, body, result);
    if (status != 401 && status != 500) return status;
    if (trace_) {
      trace_(platform::Cp932ToUtf8(last_response_headers_));
      trace_(platform::Cp932ToUtf8(*result));
    }
    CMeldoKeys dialog(host_, settings_);
    dialog.Open(platform::Cp932ToUtf8(last_response_headers_),
                platform::Cp932ToUtf8(last_server_name_),
                settings_.GetString(core::kAuthenticateSection, core::kStoredUserKey),
                settings_.GetString(core::kAuthenticateSection, core::kStoredPasswordKey));
    if (dialog.Run() != core::id::kOk) return status;
    set_stored_credentials(dialog.stored_user(), dialog.stored_password());
  }
}

// An unparsable or non-HTTP URL returns 0 before anything is sent. The starting 400 is what is
// returned when Exchange throws before a status is known.
int RequestSender::PostOnce(std::string_view url, std::string_view body, std::string* result) {
  result->clear();
  last_exchange_cancelled_ = false;
  stop_exchange_ = false;
  int status = 400;
  ExchangeTarget target;
  target.url = platform::Utf8ToCp932(url);
  std::optional<httpx::UrlParts> parts = httpx::SplitUrl(target.url);
  if (!parts || !httpx::IsHttpScheme(*parts)) return 0;
  target.parts = std::move(*parts);
  if (!certificate_subject_.empty()) {
    status = CallTransportLibrary(url, body, result);
  } else {
    try {
      Exchange(target, body, result, &status);
    } catch (...) {
      // Whatever broke the exchange may have been the credentials: they are not sent again.
      stored_user_.clear();
      stored_password_.clear();
      NormaliseLineEnds(result);
      CloseHttpTrace();
    }
  }
  // A timeout is reported on the status line here, once for either path.
  if (status == httpx::error::kTimeout) ReportTimeout(target.parts);
  last_exchange_cancelled_ = status == httpx::error::kOperationCancelled;
  return status;
}

// The seconds shown are kIdleTimeoutMs divided by 1000, rounded down.
void RequestSender::ReportTimeout(const httpx::UrlParts& parts) {
  host_.StatusLine("タイムアウト: サーバー " +
                   platform::Cp932ToUtf8(httpx::BracketedHost(parts.host)) + ":" +
                   std::to_string(parts.port) + " から " + std::to_string(kIdleTimeoutMs / 1000) +
                   " 秒間応答がありませんでした。");
}

int RequestSender::Exchange(const ExchangeTarget& target, std::string_view body,
                            std::string* result, int* status) {
  const httpx::UrlParts& parts = target.parts;
  bool has_body = !body.empty();
  bool https = httpx::IsHttps(parts);

  Pump(100);
  httpx::RequestSpec spec;
  spec.agent = kUserAgent;
  spec.direct = platform::EqualsIgnoreAsciiCase(proxy_mode_, "DIRECT");
  // A stored user name that does not decode drops the whole pair, and a bad password drops only
  // the password, so neither is sent again.
  core::Credentials credentials = core::DecodeCredentials(stored_user_, stored_password_);
  if (!credentials.user_valid) {
    stored_user_.clear();
    stored_password_.clear();
  } else if (!credentials.password_valid) {
    stored_password_.clear();
  }
  spec.host = parts.host;
  spec.port = parts.port;
  spec.user = platform::Utf8ToCp932(credentials.user);
  spec.password = platform::Utf8ToCp932(credentials.password);

  Pump(50);
  spec.verb = has_body ? "POST" : "GET";
  spec.object_path = parts.path + parts.extra;
  spec.referrer = target.url;
  spec.flags = https ? kHttpsFlags : kHttpFlags;
  spec.idle_timeout_ms = kIdleTimeoutMs;
  // The request's own waits call Pump, so a cancel during sending or reading reaches
  // stop_exchange_.
  spec.pump = [this] { return Pump(0); };
  std::unique_ptr<httpx::Request> request = opener_(spec);

  // The port goes with the name unless it is the default: name-based virtual hosts behind a
  // proxy on another port need it.
  std::string headers = "Host: " + httpx::HostHeaderValue(parts) +
                        "\r\n"
                        "Accept: text/javascript, text/html, application/xml, text/xml, */*\r\n"
                        "Accept-Language: ja,en-us;q=0.7,ru;q=0.3\r\n"
                        "x-requested-with: XMLHttpRequest\r\n"
                        "Content-Type: text/xml; charset=Shift_JIS\r\n"
                        "Accept-Encoding: no-gzip, deflate\r\n";
  if (has_body) {
    headers += "Proxy-Connection: Keep-Alive\r\nCache-Control: no-cache\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  } else {
    headers += "Connection: Keep-Alive\r\nCache-Control: no-cache\r\n";
  }
  request->AddHeaders(headers, httpx::HeaderMode::kAddIfNew);

  OpenHttpTrace();
  TraceLine(target.url);
  TraceLine("");
  if (has_body) {
    // The server's certificate is accepted whoever issued it, as for the browser's own
    // intranet servers; names and dates are ignored by the flags above.
    if (https) request->IgnoreUnknownAuthority();
    TraceLine(body);
  }

  // A cancel confirmed while the request was being made sends nothing.
  int send_error = stop_exchange_ ? httpx::error::kOperationCancelled
                                  : request->Send(has_body ? body : std::string_view());
  if (send_error != 0) {
    *status = send_error;
  } else {
    *status = request->StatusCode();
    // For statuses 201 to 399 the headers are traced but no body is read.
    if (*status < 400) {
      Pump(100);
      TraceLine(request->RawHeaders());
      if (*status == 200) {
        // A body that is here already is taken over whole rather than copied piece by piece
        // (a large answer would be held twice); the pieces are still counted out, with a pump
        // before each and their progress marks.
        std::string whole;
        bool taken = result->empty() && request->TakeBody(&whole);
        // For example a 25,000-byte body counts (25000 + 10239) / 10240 = 3 pieces.
        size_t taken_pieces = (whole.size() + kSuccessPieceBytes - 1) / kSuccessPieceBytes;
        if (!taken) result->reserve(result->size() + request->UnreadBodyBytes());
        for (size_t pieces = 1;; ++pieces) {
          Pump(0);
          if (taken ? pieces > taken_pieces : request->ReadBody(kSuccessPieceBytes, result) == 0) {
            break;
          }
          if (pieces > kQuietPieces) {
            host_.ConsoleText(pieces % kPiecesPerLine == 0 ? ".\r\n" : ".");
          }
        }
        if (taken) *result = std::move(whole);
        // A cut answer is not a success: report the broken connection instead.
        if (request->BodyError() != 0) *status = request->BodyError();
      }
    } else {
      // These are kept for the credentials dialog that SendRequest opens on 401 or 500.
      last_response_headers_ = request->RawHeaders();
      last_server_name_ = parts.host;
      do {
        Pump(10);
      } while (request->ReadBody(kErrorPieceBytes, result) > 0);
    }
  }
  TraceLine(*result);
  CloseHttpTrace();
  return *status;
}

// The library is loaded and unloaded on every call. If either entry point is missing, the result
// is kLibraryMissing. Proxy mode, the scrambled pair and the subject are passed first, and the
// answer arrives through the MeldnetText callbacks.
int RequestSender::CallTransportLibrary(std::string_view url, std::string_view body,
                                        std::string* result) {
  void* library = dlopen(library_path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return kLibraryMissing;
  auto set_param = reinterpret_cast<HTTP_SetParam_Function>(dlsym(library, "HTTP_SetParam"));
  auto send = reinterpret_cast<HTTP_WinIne2_Function>(dlsym(library, "HTTP_WinIne2"));
  int status = kLibraryMissing;
  if (set_param != nullptr && send != nullptr) {
    std::string proxy_mode = platform::Utf8ToCp932(proxy_mode_);
    std::string subject = platform::Utf8ToCp932(certificate_subject_);
    set_param(proxy_mode.c_str(), stored_user_.c_str(), stored_password_.c_str(), subject.c_str());
    std::string url_bytes = platform::Utf8ToCp932(url);
    std::string body_text(body);  // the library takes a terminated text
    MeldnetText text{result, &AppendToString, &AssignToString};
    status = send(url_bytes.c_str(), body_text.c_str(), &text);
  }
  dlclose(library);
  return status;
}

// A pump result of 1 means the user confirmed a cancel. The flag then stays set for the rest of
// the attempt.
bool RequestSender::Pump(int ms) {
  int cancel = pump_ ? pump_(ms, true) : host_.ProcessMessages(ms, true);
  if (cancel == 1) stop_exchange_ = true;
  return stop_exchange_;
}

// The trace folder sits beside the ini file, named after it without its extension. For example
// "/home/u/.config/app.ini" gives "/home/u/.config/app/<trace folder>/". Only a dot after the last
// slash counts as the extension. A missing folder turns tracing off for the rest of the sender's
// life. The file is appended to and stays open until CloseHttpTrace.
bool RequestSender::OpenHttpTrace() {
  if (!http_trace_on_) return false;
  if (trace_fd_ >= 0) return true;
  std::string ini = settings_.IniPath();
  size_t dot = ini.rfind('.');
  size_t slash = ini.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ini.resize(dot);
  std::string folder = ini + "/" + std::string(kHttpTraceFolderName) + "/";
  if (!platform::FolderExists(folder)) {
    http_trace_on_ = false;
    return false;
  }
  trace_fd_ = open((folder + std::string(kHttpTraceFileName)).c_str(),
                   O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  return trace_fd_ >= 0;
}

// Each traced text ends with "\r\n". It does nothing while no trace file is open.
void RequestSender::TraceLine(std::string_view bytes) {
  if (trace_fd_ < 0) return;
  std::string line(bytes);
  line += "\r\n";
  platform::WriteAll(trace_fd_, line);
}

void RequestSender::CloseHttpTrace() {
  if (trace_fd_ >= 0) close(trace_fd_);
  trace_fd_ = -1;
}

}  // namespace transport
