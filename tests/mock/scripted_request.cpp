/*
 * Gives each opened request its own ScriptedRequest, while all of them share one RequestLog with
 * the test. Requests record headers, credentials, bodies and certificates there and take Send
 * outcomes from the front of log->script. ScriptedOpener records each spec and hands out a new
 * request bound to the same log.
 */
#include "mock/scripted_request.h"

#include <algorithm>

namespace testing_support {
namespace {

class ScriptedRequest : public httpx::Request {
 public:
  explicit ScriptedRequest(std::shared_ptr<RequestLog> log) : log_(std::move(log)) {}

  void AddHeaders(std::string_view lines, httpx::HeaderMode mode) override {
    log_->headers.push_back(std::string(mode == httpx::HeaderMode::kReplace ? "replace " : "add ") +
                            std::string(lines));
  }
  void SetCredentials(std::string user, std::string password) override {
    log_->credentials.push_back(user + ":" + password);
  }
  void SetClientCertificate(httpx::ClientCertificate certificate) override {
    certificate_ = certificate.cert_pem;
  }
  void IgnoreUnknownAuthority() override { log_->ignore_unknown_authority = true; }

  int Send(std::string_view body) override {
    log_->bodies.emplace_back(body);
    // The certificate is logged once per Send, as "" when none was set, so certificates line up
    // with bodies by index.
    log_->certificates.push_back(certificate_);
    // With the script used up, Send answers a default ScriptedSend with body "OK": error 0, status
    // 200.
    current_ = ScriptedSend{};
    current_.body = "OK";
    if (!log_->script.empty()) {
      current_ = log_->script.front();
      log_->script.pop_front();
    }
    // The read position restarts, so each Send's body is read from its beginning.
    offset_ = 0;
    return current_.error;
  }
  // A Send that returned an error reports status 0, whatever status the script gave.
  int StatusCode() const override { return current_.error == 0 ? current_.status : 0; }
  std::string RawHeaders() const override { return current_.raw_headers; }
  size_t ReadBody(size_t max, std::string* out) override {
    // Reads from where the last read stopped: body "OK" read with max 1 gives "O", then "K", then
    // 0 bytes.
    size_t count = std::min(max, current_.body.size() - offset_);
    out->append(current_.body, offset_, count);
    offset_ += count;
    return count;
  }
  int BodyError() const override { return current_.body_error; }

 private:
  std::shared_ptr<RequestLog> log_;
  std::string certificate_;
  ScriptedSend current_;
  size_t offset_ = 0;
};

}  // namespace

httpx::RequestOpener ScriptedOpener(std::shared_ptr<RequestLog> log) {
  return [log](const httpx::RequestSpec& spec) -> std::unique_ptr<httpx::Request> {
    log->specs.push_back(spec);
    return std::make_unique<ScriptedRequest>(log);
  };
}

}  // namespace testing_support
