// What the transport tests talk to: a scripted HTTP(S) server that records every request, ports
// that never answer or refuse, and certificates made on the fly.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mock/temp_folder.h"

namespace testing_support {

struct HttpPeerOptions {
  // PEM files of the server's certificate (a chain may follow it) and its key; both empty means
  // plain HTTP.
  std::string tls_cert_path{};
  std::string tls_key_path{};
  // PEM file of the CA whose certificates the server demands from every client; empty means no
  // client certificate is asked for.
  std::string client_ca_path{};
  // Highest TLS version the server accepts: "" (the library's best), "1.2" or "1.3".
  std::string tls_max{};
};

// One request as the peer read it. Texts are the wire bytes as they are.
struct RecordedRequest {
  std::string method;
  std::string target;   // the request-target as sent, query included
  std::string version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // in wire order and case
  std::string body;                                          // de-chunked when sent chunked
  bool tls = false;
  // The client certificate's subject in the certificate's own order, "C=JP,O=Example,CN=Taro";
  // nullopt when the peer asked for none.
  std::optional<std::string> client_subject;
  int connection = 0;  // which connection it came on: 1 for the first the peer accepted, ...
  // Whether it carried the credentials the peer demands; nullopt while it demands none.
  std::optional<bool> authenticated;

  // The first value of the header `name` (compared without case); nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
};

// Credentials the peer demands (see HttpPeer::RequireAuthentication).
struct PeerAuthentication {
  std::string scheme;  // "Basic", or "Digest" (MD5, qop=auth)
  std::string realm;
  std::string user;
  std::string password;
  // Schemes whose bare challenges come first ("Negotiate", "NTLM"); never accepted.
  std::vector<std::string> also_offered{};
};

struct ConnectionCounts {
  int accepted = 0;    // TCP connections accepted
  int handshakes = 0;  // TLS handshakes that succeeded
};

// The HTTP/1.1 server of http_peer.py on 127.0.0.1, in its own temporary work folder. Answers
// come from a script (see http_peer.py for the answer fields); without one every request gets
// 200 "OK". Keep-alive is honoured.
class HttpPeer {
 public:
  // Starts the server and waits until it listens. Throws std::runtime_error, with the server's
  // output, when it does not come up.
  explicit HttpPeer(const HttpPeerOptions& options = {});
  // Stops the server (SIGTERM, then SIGKILL when it lingers) and removes its folder.
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + path, or "https://..." when the peer speaks TLS.
  std::string Url(std::string_view path) const;
  // Replaces what is left of the script with `answers`, a JSON list of answer objects. Text
  // fields are sent as latin-1: use AsLatin1Text() for arbitrary bytes, or "body_hex".
  void Script(const nlohmann::json& answers);
  // From now on, a request without `authentication`'s credentials (or with wrong ones) is
  // answered 401 with a challenge of its scheme, and takes no answer from the script.
  void RequireAuthentication(const PeerAuthentication& authentication);
  // The requests answered or being answered so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  ConnectionCounts Connections() const;
  // What the server wrote to its output (failed handshakes, errors); for failure messages.
  std::string Log() const;
  const std::string& work_folder() const { return folder_.path(); }

 private:
  void Stop();

  TempFolder folder_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

// The groupware simulator (tools/groupware-sim) serving on 127.0.0.1 from a temporary data
// folder, with generated sample data ("generate" with `generate_args`) or a given state.
class GroupwareSim {
 public:
  // Starts "serve" with `serve_args` added. Throws std::runtime_error when it does not come up.
  explicit GroupwareSim(const std::vector<std::string>& generate_args = {},
                        const std::vector<std::string>& serve_args = {});
  ~GroupwareSim();
  GroupwareSim(const GroupwareSim&) = delete;
  GroupwareSim& operator=(const GroupwareSim&) = delete;

  int port() const { return port_; }
  // The groupware URL a profile points at (the endpoint adds "?page=XmlRpcServer").
  std::string Url() const;
  // An admin request ("/_sim/..."); the answer's body, parsed.
  nlohmann::json Admin(std::string_view method, std::string_view path,
                       const nlohmann::json& body = nullptr) const;
  std::string Log() const;

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// One plain HTTP/1.0 exchange with 127.0.0.1:`port`; the answer's body. Throws on failure.
std::string PlainHttp(int port, std::string_view method, std::string_view path,
                      std::string_view body);

// A port on 127.0.0.1 whose listening socket has a full accept queue, so a new connection
// attempt stays in progress until the client gives up.
class FullBacklogPort {
 public:
  // Throws std::runtime_error when the queue cannot be filled.
  FullBacklogPort();
  ~FullBacklogPort();
  FullBacklogPort(const FullBacklogPort&) = delete;
  FullBacklogPort& operator=(const FullBacklogPort&) = delete;

  int port() const { return port_; }

 private:
  void CloseAll();

  int listener_ = -1;
  std::vector<int> fillers_;
  int port_ = 0;
};

// A port on 127.0.0.1 whose connections the kernel completes but nobody ever reads from or
// answers: a server that accepts and then says nothing.
class SilentPort {
 public:
  // Throws std::runtime_error when it cannot listen.
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int port() const { return port_; }
  // Whether a connection came within `timeout_ms` (it stays waiting, never accepted).
  bool ConnectionWaiting(int timeout_ms) const;

 private:
  int listener_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago), so connecting to it is
// refused.
int UnusedPort();

// Each byte as the character U+0000..U+00FF in UTF-8: the form in which a script's text fields
// carry arbitrary bytes.
std::string AsLatin1Text(std::string_view bytes);
// Lower-case hex of the bytes, for "body_hex" and "raw_hex".
std::string Hex(std::string_view bytes);

// --- certificates ---------------------------------------------------------------------------

struct TestCert {
  std::string cert_pem;
  std::string key_pem;  // PKCS#8, unencrypted
};

enum class KeyType { kEcP256, kRsa2048 };

struct CertSpec {
  // Subject entries in encoding order, e.g. {{"C", "JP"}, {"O", "Example"}, {"CN", "Taro"}}.
  std::vector<std::pair<std::string, std::string>> subject{};
  // Validity, in seconds from now; both negative gives an expired certificate.
  long not_before_offset_s = -3600;
  long not_after_offset_s = 30L * 24 * 3600;
  // The issuing CA; nullptr makes the certificate self-signed.
  const TestCert* issuer = nullptr;
  bool is_ca = false;
  // Subject alternative names in OpenSSL's notation: "IP:127.0.0.1", "DNS:localhost".
  std::vector<std::string> subject_alt_names{};
  KeyType key_type = KeyType::kEcP256;
};

// A new key and a certificate for it (X.509 v3, SHA-256). Throws std::runtime_error on failure.
TestCert MakeCertificate(const CertSpec& spec);

// The certificate and key as a PKCS#12 file (DER). `legacy_algorithms` encrypts as old Windows
// exports do (certificates with 40-bit RC2, the key with 3DES, SHA-1 MAC), which OpenSSL 3 reads
// only with its "legacy" provider; otherwise OpenSSL's defaults (AES-256, SHA-256 MAC). The
// legacy provider is loaded into a private library context, never into the process default.
std::string ToPkcs12(const TestCert& cert, const std::string& password, bool legacy_algorithms);

}  // namespace testing_support
