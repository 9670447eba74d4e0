// The program's side of every HTTP exchange with the groupware server: sends a request
// document to the endpoint and returns the HTTP status and the answer, asking the user for
// server credentials when the server answers 401 or 500. Requests go through the program's
// own exchange, or through the transport library when a client certificate is configured.
// While it waits it lets the user interface run through the Host.
//
// Statuses: the HTTP status; an exchange error number (httpx::error::, e.g. 12044 when the
// server wants a client certificate, 12157 for a failed secure channel, 12029 when the host
// cannot be reached, 12002 when the server let kIdleTimeoutMs pass without a byte, 12017 when
// the user's cancel ended the exchange); 0 for a URL that is not http or https (or cannot be
// split); 400 when the exchange failed before a status was read. Texts are bytes as they
// travel (CP932).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/host.h"
#include "core/settings_store.h"
#include "httpx/httpx.h"
#include "httpx/url.h"

namespace transport {

inline constexpr std::string_view kUserAgent = "OrvaneSync/1.0";
inline constexpr std::string_view kTransportLibraryName = "libmeldnet2.so";
inline constexpr std::string_view kHttpTraceFolderName = "_SYNC_HTTP";
inline constexpr std::string_view kHttpTraceFileName = "_SYNC_HTTP_LOG.TXT";
// Returned when the transport library or one of its functions cannot be found; the caller
// reports it as a failed connection.
inline constexpr int kLibraryMissing = -1;
// How long an exchange may go without a byte from or to the server before it ends as a
// time-out; a working groupware answers long before.
inline constexpr int kIdleTimeoutMs = 60000;

// The endpoint of a groupware URL: the URL, "?" unless it already ends with one, and
// "page=XmlRpcServer".
std::string EndpointUrl(std::string_view groupware_url);

// The transport library of the program in `program_folder`: beside it (the build tree), or
// else in the private library folder of an installed tree (`bin/../lib/meldo/`). The path
// beside it when neither holds the library.
std::string TransportLibraryPath(const std::string& program_folder);
// The same for the running program.
std::string DefaultTransportLibraryPath();

class RequestSender {
 public:
  // `settings` gives the settings folder (for the HTTP trace) and the stored server
  // credentials the credentials dialog starts from.
  RequestSender(core::Host& host, const core::SettingsStore& settings,
                httpx::RequestOpener opener = httpx::CurlOpener(),
                std::string library_path = DefaultTransportLibraryPath());

  // The value of "Http.Connect": "DIRECT" (any case) for a direct connection, anything else
  // for the environment's proxy settings.
  void set_proxy_mode(std::string mode) { proxy_mode_ = std::move(mode); }
  // The server credentials in their stored (scrambled) form.
  void set_stored_credentials(std::string user, std::string password) {
    stored_user_ = std::move(user);
    stored_password_ = std::move(password);
  }
  // The subject text of the client certificate to present; empty for none.
  void set_client_certificate_subject(std::string subject) {
    certificate_subject_ = std::move(subject);
  }
  // The idle processing called while the exchange waits (the run's, so a confirmed cancel
  // reaches it); the host's own when not set. When it returns 1 (a cancel confirmed, or the
  // run being cancelled), the exchange in flight ends at once, or is not sent, and its status
  // is httpx::error::kOperationCancelled.
  void set_pump(std::function<int(int ms, bool dispatch)> pump) { pump_ = std::move(pump); }
  // Where SendRequest writes the failed answer before it asks for credentials.
  void set_trace(std::function<void(std::string_view)> trace) { trace_ = std::move(trace); }

  const std::string& stored_user() const { return stored_user_; }
  const std::string& stored_password() const { return stored_password_; }
  const std::string& last_response_headers() const { return last_response_headers_; }
  const std::string& last_server_name() const { return last_server_name_; }
  bool http_trace_on() const { return http_trace_on_; }
  // Whether the user's cancel ended the last exchange: nothing failed, so nothing about it is
  // to be reported.
  bool last_exchange_cancelled() const { return last_exchange_cancelled_; }

  // One exchange, repeated with new credentials after each 401 or 500 answer for which the
  // user gives them; Cancel returns that status.
  int SendRequest(std::string_view url, std::string_view body, std::string* result);

  // One exchange. `body` empty sends a GET, otherwise a POST. `result` is replaced by the
  // answer's body for status 200 and for statuses of 400 and above, and is empty otherwise.
  // A time-out is told to the user in a status line that names the server.
  int PostOnce(std::string_view url, std::string_view body, std::string* result);

  // One exchange through the transport library, loaded for this call only.
  int CallTransportLibrary(std::string_view url, std::string_view body, std::string* result);

 private:
  int Exchange(const struct ExchangeTarget& target, std::string_view body, std::string* result,
               int* status);
  // The idle processing; true when it asks the exchange to stop (then it stays so until the
  // exchange is over).
  bool Pump(int ms);
  void ReportTimeout(const httpx::UrlParts& parts);
  bool OpenHttpTrace();
  void TraceLine(std::string_view bytes);
  void CloseHttpTrace();

  core::Host& host_;
  const core::SettingsStore& settings_;
  httpx::RequestOpener opener_;
  std::string library_path_;
  std::function<void(std::string_view)> trace_;
  std::function<int(int, bool)> pump_;

  std::string proxy_mode_;
  std::string stored_user_;
  std::string stored_password_;
  std::string certificate_subject_;
  std::string last_response_headers_;
  std::string last_server_name_;
  bool http_trace_on_ = true;
  int trace_fd_ = -1;
  bool stop_exchange_ = false;
  bool last_exchange_cancelled_ = false;
};

}  // namespace transport
