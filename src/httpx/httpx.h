// One HTTP exchange: open a request, add headers, send it with its body, then read the
// status, the raw header block and the body in pieces. The request flags carry the values of
// the platform's Internet API, so callers state them as the behaviour gives them; failures
// come back as that API's error numbers (error:: below), which callers pass on as statuses.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace httpx {

// Request flags.
namespace flag {
inline constexpr unsigned kReload = 0x80000000;
inline constexpr unsigned kExistingConnect = 0x20000000;
inline constexpr unsigned kNoCacheWrite = 0x04000000;
inline constexpr unsigned kSecure = 0x00800000;
inline constexpr unsigned kKeepConnection = 0x00400000;
inline constexpr unsigned kNoCookies = 0x00080000;
inline constexpr unsigned kIgnoreRedirectToHttp = 0x00008000;
inline constexpr unsigned kIgnoreRedirectToHttps = 0x00004000;
inline constexpr unsigned kIgnoreCertDateInvalid = 0x00002000;
inline constexpr unsigned kIgnoreCertCnInvalid = 0x00001000;
inline constexpr unsigned kNoUi = 0x00000200;
inline constexpr unsigned kPragmaNoCache = 0x00000100;
inline constexpr unsigned kCacheAsync = 0x00000080;
}  // namespace flag

// Error numbers of a failed exchange.
namespace error {
inline constexpr int kOutOfResources = 12004;      // also: an answer too large to hold
inline constexpr int kTimeout = 12002;             // no answer in time
inline constexpr int kInvalidUrl = 12005;          // the request target could not be formed
inline constexpr int kNameNotResolved = 12007;     // the host name is unknown
inline constexpr int kOperationCancelled = 12017;  // the pump asked to stop (a user's cancel)
// Rejected credentials. The curl exchange never gives these: a server that refuses a login
// answers 401, and that status is what the caller sees.
inline constexpr int kIncorrectUserName = 12013;
inline constexpr int kIncorrectPassword = 12014;
inline constexpr int kCannotConnect = 12029;      // refused or unreachable host
inline constexpr int kConnectionAborted = 12030;  // closed before the answer was whole
inline constexpr int kConnectionReset = 12031;
inline constexpr int kSecCertDateInvalid = 12037;  // server certificate out of its dates
inline constexpr int kSecCertCnInvalid = 12038;    // server certificate of another name
inline constexpr int kClientAuthCertNeeded = 12044;
inline constexpr int kInvalidCa = 12045;  // server certificate from an unknown authority
inline constexpr int kInvalidServerResponse = 12152;  // no HTTP status line, nothing answered
inline constexpr int kSecureChannelError = 12157;
}  // namespace error

// How AddHeaders treats a header whose name is already set (names compare without case).
enum class HeaderMode { kAddIfNew, kReplace };

// A client certificate with its private key and any chain certificates, all PEM.
struct ClientCertificate {
  std::string cert_pem;  // the certificate first, then the chain
  std::string key_pem;
};

struct RequestSpec {
  std::string agent;   // the User-Agent
  bool direct = true;  // false: the environment's proxy settings (http_proxy, ...)
  std::string host;    // server and port of the connection
  int port = 80;
  // HTTP credentials of the connection, sent only when the server's challenge asks, in the
  // scheme it names; none when empty.
  std::string user;
  std::string password;
  std::string verb;         // "GET", "POST"
  std::string object_path;  // path and query, as written
  std::string referrer;     // sent as Referer when not empty
  unsigned flags = 0;       // flag::
  int connect_timeout_ms = 10000;
  // An exchange that moves no byte either way for this long (counted from its start and from
  // each byte sent or received) ends with error::kTimeout: a server that accepts and then says
  // nothing holds the run no longer than this.
  int idle_timeout_ms = 60000;
  // Root certificates (PEM) trusted besides the system's own.
  std::string extra_trusted_pem;
  // Called about every 10 ms while the exchange waits for the network. Returning true ends
  // the exchange at once, with error::kOperationCancelled.
  std::function<bool()> pump;
};

class Request {
 public:
  virtual ~Request() = default;

  // Adds "Name: value" lines, each ending in "\r\n". Lines without a name are ignored.
  virtual void AddHeaders(std::string_view lines, HeaderMode mode) = 0;
  // Credentials for a later Send, replacing those of the connection.
  virtual void SetCredentials(std::string user, std::string password) = 0;
  // The certificate presented when the server asks for one, for a later Send.
  virtual void SetClientCertificate(ClientCertificate certificate) = 0;
  // Accept a server certificate from an unknown authority (for a later Send).
  virtual void IgnoreUnknownAuthority() = 0;

  // Sends the request, with `body` as its content when the verb carries one, and waits for
  // the answer. Returns 0 when an answer arrived (its status line and headers), else the
  // error number. Each call is a new exchange that replaces the previous answer.
  virtual int Send(std::string_view body) = 0;

  // The answer's status code, 0 when none arrived.
  virtual int StatusCode() const = 0;
  // The answer's status line and header lines, each ending in "\r\n", with the empty line.
  virtual std::string RawHeaders() const = 0;
  // Appends up to `max` further bytes of the body to `out`; returns how many, 0 at the end.
  virtual size_t ReadBody(size_t max, std::string* out) = 0;
  // How many bytes of the body are still to be read, when known (0 when not): lets a caller
  // make room for a large answer once instead of growing it piece by piece.
  virtual size_t UnreadBodyBytes() const { return 0; }
  // Hands the whole body over at once when none of it was read yet; false when the request
  // cannot (then the body is read with ReadBody).
  virtual bool TakeBody(std::string* /*out*/) { return false; }
  // The error number when the connection failed after the header block, so that the body
  // is not whole; 0 when it is.
  virtual int BodyError() const = 0;
};

// Opens requests; the exchange code takes one so tests can put a scripted one in.
using RequestOpener = std::function<std::unique_ptr<Request>(const RequestSpec&)>;

// Requests on libcurl.
std::unique_ptr<Request> OpenCurlRequest(const RequestSpec& spec);
RequestOpener CurlOpener();

}  // namespace httpx
