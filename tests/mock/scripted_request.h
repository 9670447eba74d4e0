// An httpx::Request for tests: every Send takes the next scripted outcome, and everything the
// caller did to the request is recorded in a log shared with the test.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "httpx/httpx.h"

namespace testing_support {

struct ScriptedSend {
  int error = 0;  // what Send returns
  int status = 200;
  std::string raw_headers = "HTTP/1.1 200 OK\r\n\r\n";
  std::string body{};
  int body_error = 0;
};

struct RequestLog {
  std::vector<httpx::RequestSpec> specs;  // one per opened request
  std::vector<std::string> headers;       // lines as added, with their mode
  std::vector<std::string> bodies;        // one per Send
  std::vector<std::string> certificates;  // cert PEM set before each Send ("" for none)
  std::vector<std::string> credentials;   // "user:password" set by SetCredentials
  bool ignore_unknown_authority = false;
  std::deque<ScriptedSend> script;  // taken in order; afterwards plain 200 "OK"
};

// An opener whose requests follow `log->script` and record into `log`.
httpx::RequestOpener ScriptedOpener(std::shared_ptr<RequestLog> log);

}  // namespace testing_support
