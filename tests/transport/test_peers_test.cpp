// The peers themselves, checked with a bare socket client and a bare OpenSSL client, so that a
// failing transport test can be blamed on the transport.
#include "transport/test_peers.h"

#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "mock/temp_folder.h"

namespace testing_support {
namespace {

using nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// --- a bare client ---

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// An RAII TCP socket. `flags` are OR-ed into the type, e.g. SOCK_NONBLOCK for a connect that
// returns EINPROGRESS.
class Socket {
 public:
  explicit Socket(int flags = 0) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0)) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  // 0 when connected, else the errno.
  int Connect(int port) {
    sockaddr_in addr = Loopback(port);
    // errno is read right after connect fails, before anything else can change it.
    return connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
  }
  void Send(const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
      // MSG_NOSIGNAL turns a closed peer into an error result instead of SIGPIPE.
      ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << strerror(errno);
      sent += static_cast<size_t>(n);
    }
  }
  // Reads until the peer closes (0) or an error occurs (-1), so a peer that never closes keeps
  // this waiting.
  std::string ReadToEnd() {
    std::string data;
    char buf[65536];
    while (true) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    return data;
  }
  // One answer delimited by its Content-Length, leaving the connection open.
  std::string ReadAnswer() {
    std::string data;
    // Reads one byte at a time, so nothing of a following answer on the same connection is
    // consumed.
    char c;
    while (data.find("\r\n\r\n") == std::string::npos && recv(fd_, &c, 1, 0) == 1) data += c;
    // Header names are matched in a lower-cased copy, so any case of Content-Length counts.
    // Offsets still fit `data`, since lowering keeps the length.
    std::string lower = data;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    size_t at = lower.find("\r\ncontent-length:");
    // Without Content-Length, only the head is returned.
    if (at == std::string::npos) return data;
    // 17 is the length of "\r\ncontent-length:". stoul skips the space and stops at the CR.
    // Example: "Content-Length: 5" reads five more bytes.
    size_t length = std::stoul(data.substr(at + 17));
    while (length > 0 && recv(fd_, &c, 1, 0) == 1) {
      data += c;
      --length;
    }
    return data;
  }

 private:
  int fd_;
};

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Each header becomes a two-element array, the form that the answers' "headers" field takes.
json HeaderList(const Headers& headers) {
  json list = json::array();
  for (const auto& [name, value] : headers) list.push_back({name, value});
  return list;
}

// --- a bare TLS client ---

struct SslFree {
  // One overload per type, so Owned<T> frees each object with the matching OpenSSL call.
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
  void operator()(SSL* p) const { SSL_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(PKCS12* p) const { PKCS12_free(p); }
  void operator()(X509_STORE* p) const { X509_STORE_free(p); }
  void operator()(X509_STORE_CTX* p) const { X509_STORE_CTX_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, SslFree>;

// Returns null instead of throwing when the PEM cannot be read.
Owned<X509> Cert(const std::string& pem) {
  Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Owned<X509>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

Owned<EVP_PKEY> Key(const std::string& pem) {
  Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return Owned<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

struct TlsOutcome {
  bool handshake_done = false;  // as the client sees it
  int version = 0;
  std::string answer;
  int failure = 0;  // OpenSSL reason code of the first failure, 0 for none
};

// Connects, verifies the server against `trusted` for 127.0.0.1, sends `request` and reads until
// the server closes.
TlsOutcome TlsExchange(int port, const TestCert& trusted, const TestCert* client,
                       const std::string& request) {
  signal(SIGPIPE, SIG_IGN);  // the server may hang up while the request is being written
  TlsOutcome out;
  Owned<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()));
  // The store takes its own reference, so the temporary certificate can be freed at the end of the
  // statement.
  X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx.get()), Cert(trusted.cert_pem).get());
  // With no verify callback, the handshake fails when the server's chain does not lead to
  // `trusted`.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  if (client) {
    // SSL_CTX_use_certificate and SSL_CTX_use_PrivateKey keep their own references, so the
    // temporaries can be freed.
    EXPECT_EQ(SSL_CTX_use_certificate(ctx.get(), Cert(client->cert_pem).get()), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey(ctx.get(), Key(client->key_pem).get()), 1);
  }
  Socket socket;
  EXPECT_EQ(socket.Connect(port), 0);
  Owned<SSL> ssl(SSL_new(ctx.get()));
  SSL_set_fd(ssl.get(), socket.fd());
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
  // The queue is cleared, so the reason read after a failure belongs to this handshake.
  ERR_clear_error();
  if (SSL_connect(ssl.get()) != 1) {
    // ERR_peek_error leaves the error queued, and only the reason part of the code is kept.
    out.failure = ERR_GET_REASON(ERR_peek_error());
    return out;
  }
  out.handshake_done = true;
  out.version = SSL_version(ssl.get());
  // In TLS 1.3, a refusal sent as an alert surfaces in the read loop below.
  SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
  char buf[16384];
  int n;
  while ((n = SSL_read(ssl.get(), buf, sizeof buf)) > 0) out.answer.append(buf, n);
  // SSL_ERROR_ZERO_RETURN means the server sent close_notify; anything else, such as an alert,
  // records its reason.
  if (SSL_get_error(ssl.get(), n) != SSL_ERROR_ZERO_RETURN) {
    out.failure = ERR_GET_REASON(ERR_peek_error());
  }
  return out;
}

std::string JoinSubject(const Headers& subject) {
  std::string s;
  // Example: {{"C","JP"},{"O","Example"}} gives "C=JP,O=Example", the form that
  // RecordedRequest::client_subject uses.
  for (const auto& [field, value] : subject) s += (s.empty() ? "" : ",") + field + "=" + value;
  return s;
}

// Connection: close makes the peer end the connection after its answer, so reading to the end
// stops.
const char kCloseRequest[] = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// --- the HTTP peer ---

TEST(HttpPeerTest, AnswersFromTheScriptAndRecordsRequestsAsSent) {
  HttpPeer peer;
  // The length argument keeps the embedded NUL: five bytes, 0xFF, 0x00, 'a', 'b', 'c'.
  const std::string answer_body("\xff\0abc", 5);
  json answer = {{"status", 207}, {"reason", "Some Reason"}, {"body", AsLatin1Text(answer_body)}};
  // Header values with bytes above 0x7F go through AsLatin1Text, as Script requires for text
  // fields.
  answer["headers"] = HeaderList({{"X-One", "1"}, {"x-two", AsLatin1Text("\x82\xa0")}});
  peer.Script(json::array({answer}));

  // Eleven bytes: "<a>", NUL, 0xFF, CR LF and "</a>"; the explicit length keeps the NUL.
  const std::string body("<a>\0\xff\r\n</a>", 11);
  const Headers headers = {{"Host", "127.0.0.1"},
                           {"x-lower", "a  b"},
                           {"X-MiXeD", "\x82\xa0"},
                           {"Content-Length", std::to_string(body.size())}};
  std::string request = "POST /rpc/x.php?a=1&b=%41 HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n" + body;

  Socket socket;
  ASSERT_EQ(socket.Connect(peer.port()), 0);
  socket.Send(request);
  // The script gave no Content-Length, so the peer adds "Content-Length: 5" itself, after the
  // scripted headers.
  EXPECT_EQ(socket.ReadAnswer(),
            "HTTP/1.1 207 Some Reason\r\nX-One: 1\r\nx-two: \x82\xa0\r\nContent-Length: 5\r\n\r\n" +
                answer_body);
  // The script is used up: the default answer, on the same connection.
  socket.Send(
      "PUT /chunked HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n");
  // Chunks of 3 and 2 bytes, the second with an extension, are recorded de-chunked as "abcde".
  EXPECT_EQ(socket.ReadAnswer(), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");

  const auto requests = peer.Requests();
  // Both answers were already read, so both requests count as answered.
  ASSERT_EQ(requests.size(), 2u) << peer.Log();
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/rpc/x.php?a=1&b=%41");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  // Names keep their wire case, and values keep the double space and the raw bytes.
  EXPECT_EQ(requests[0].headers, headers);
  EXPECT_EQ(requests[0].Header("x-mixed"), "\x82\xa0");
  EXPECT_EQ(requests[0].Header("X-Absent"), std::nullopt);
  EXPECT_EQ(requests[0].body, body);
  EXPECT_FALSE(requests[0].tls);
  EXPECT_EQ(requests[0].client_subject, std::nullopt);
  EXPECT_EQ(requests[0].authenticated, std::nullopt);
  EXPECT_EQ(requests[1].method, "PUT");
  EXPECT_EQ(requests[1].body, "abcde");
  // Keep-alive: both requests share one accepted connection.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
  EXPECT_EQ(peer.Connections().accepted, 1);
  EXPECT_EQ(peer.Connections().handshakes, 0);
}

struct ShapeCase {
  const char* name;
  json answer;
  std::string expected;  // every byte the client receives until the connection ends
};

// Names the case instead of dumping its bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class AnswerShapeTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(AnswerShapeTest, ClientReceivesExactlyTheseBytes) {
  HttpPeer peer;
  peer.Script(json::array({GetParam().answer}));
  Socket socket;
  ASSERT_EQ(socket.Connect(peer.port()), 0);
  socket.Send(kCloseRequest);
  // kCloseRequest makes the peer close, so this returns every byte the peer sent.
  const std::string got = socket.ReadToEnd();
  const std::string& expected = GetParam().expected;
  // Compared without printing: one case is 10 MB.
  const auto diff = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_EQ(got.size(), expected.size());
  // Compared as a whole with ==; the mismatch offset and the first 200 bytes keep the failure
  // message short.
  EXPECT_TRUE(got == expected) << "first difference at byte " << (diff.first - got.begin())
                               << ", received: " << got.substr(0, 200) << peer.Log();
  EXPECT_EQ(peer.Requests().size(), 1u);
}

const std::string kDigits = "0123456789";
// A complete answer with a 6-byte body; CloseAfter expects only its first 20 bytes.
const std::string kFull = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef";
// Raw bytes sent exactly as given: HTTP/1.0, no length, and a 0xFF at the end.
const std::string kRaw = "HTTP/1.0 200 Fine\r\n\r\nno length \xff";

// BodyHex splits the literal before "A", because a hex escape would otherwise swallow it; its 41
// bytes are 38 bytes of head plus NUL, 0xFF and 'A'. BodyRepeat sends 10 digits 1,000,000 times,
// 10,000,000 bytes. CloseAfter ends after "HTTP/1.1 200 OK\r\nCon", the first 20 bytes. NoLength
// gets its reason from the status and ends by closing. GivenLengthKept keeps the scripted length
// although the body is 4 bytes.
INSTANTIATE_TEST_SUITE_P(
    Shapes, AnswerShapeTest,
    ::testing::Values(
        ShapeCase{"BodyHex",
                  {{"body_hex", "00ff41"}},
                  std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\0\xff"
                              "A",
                              41)},
        ShapeCase{"BodyRepeat",
                  {{"body", kDigits}, {"body_repeat", 1000000}},
                  "HTTP/1.1 200 OK\r\nContent-Length: 10000000\r\n\r\n" + Repeat(kDigits, 1000000)},
        ShapeCase{"CloseAfter", {{"body", "abcdef"}, {"close_after", 20}}, kFull.substr(0, 20)},
        ShapeCase{"RawHex", {{"raw_hex", Hex(kRaw)}}, kRaw},
        ShapeCase{"CloseNow", {{"close_now", true}}, ""},
        ShapeCase{"NoLength",
                  {{"status", 404},
                   {"headers", json::array({json::array({"Content-Type", "text/plain"})})},
                   {"body", "gone"},
                   {"no_length", true}},
                  "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\ngone"},
        ShapeCase{
            "GivenLengthKept",
            {{"headers", json::array({json::array({"content-length", "2"})})}, {"body", "abcd"}},
            "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nabcd"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lower-case hex of the MD5 digest, via Hex, as Digest authentication uses it.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr), 1);
  return Hex(std::string(reinterpret_cast<const char*>(digest), size));
}

// The value of `name`="..." in a challenge.
std::string ChallengeParam(const std::string& answer, const std::string& name) {
  // Finds the first name=" in the text and returns up to the next quote; empty when absent.
  // Example: realm="Office" gives Office.
  size_t start = answer.find(name + "=\"");
  if (start == std::string::npos) return {};
  // +2 skips the '=' and the opening quote.
  start += name.size() + 2;
  return answer.substr(start, answer.find('"', start) - start);
}

TEST(HttpPeerTest, DemandsCredentialsWithAChallengeOfItsScheme) {
  HttpPeer peer;
  // Two scripted answers. The 401s take none, so these go to the first and second accepted
  // requests.
  peer.Script(json::array({{{"body", "basic"}}, {{"body", "digest"}}}));
  // Aggregate order: scheme, realm, user, password, also_offered.
  peer.RequireAuthentication({"Basic", "Office", "taro", "p:w", {"Negotiate", "NTLM"}});
  Socket socket;
  ASSERT_EQ(socket.Connect(peer.port()), 0);
  // All requests share one keep-alive connection, and ReadAnswer reads exactly one answer per
  // request.
  auto ask = [&](const std::string& authorization) {
    std::string head = "GET /x?y HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty()) head += "Authorization: " + authorization + "\r\n";
    socket.Send(head + "\r\n");
    return socket.ReadAnswer();
  };
  const std::string refused = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: ";
  // The bare challenges come first, in also_offered order, then Basic with its realm. The 401 body
  // is the 12 bytes "unauthorized".
  EXPECT_EQ(ask(""), refused +
                         "Negotiate\r\nWWW-Authenticate: NTLM\r\nWWW-Authenticate: Basic "
                         "realm=\"Office\"\r\nContent-Length: 12\r\n\r\nunauthorized");
  EXPECT_TRUE(ask("Basic dGFybzpwOng=").starts_with(refused));  // taro:p:x
  EXPECT_TRUE(ask("NTLM TlRMTVNTUAABAAAAB4IIAAAAAAAAAAAAAAAAAAAAAAA=").starts_with(refused));
  // Only the correct credentials get the first scripted answer.
  EXPECT_EQ(ask("Basic dGFybzpwOnc="), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nbasic");

  // Replacing the demand switches the scheme for later requests on the same connection.
  peer.RequireAuthentication({"Digest", "Office", "taro", "p:w"});
  std::string challenge = ask("");
  ASSERT_TRUE(challenge.starts_with(refused + "Digest ")) << challenge;
  EXPECT_EQ(ChallengeParam(challenge, "realm"), "Office");
  EXPECT_EQ(ChallengeParam(challenge, "qop"), "auth");
  const std::string nonce = ChallengeParam(challenge, "nonce");
  ASSERT_FALSE(nonce.empty());
  // Computes the response the way Digest with qop=auth does: HA1 hashes user:realm:password, HA2
  // hashes method:uri, and the response hashes HA1, nonce, nc, cnonce, qop and HA2 joined by
  // colons.
  auto digest = [](const std::string& nonce, const std::string& password, const std::string& uri) {
    std::string ha1 = Md5Hex("taro:Office:" + password);
    std::string ha2 = Md5Hex("GET:" + uri);
    return "Digest username=\"taro\", realm=\"Office\", nonce=\"" + nonce + "\", uri=\"" + uri +
           "\", qop=auth, nc=00000001, cnonce=\"c0\", response=\"" +
           Md5Hex(ha1 + ":" + nonce + ":00000001:c0:auth:" + ha2) + "\"";
  };
  // Each refusal changes one input: the password, the nonce (all zeros of the same length), the
  // uri, or the scheme.
  struct Case {
    const char* what;
    std::string authorization;
  } refusals[] = {
      {"wrong password", digest(nonce, "p:x", "/x?y")},
      {"nonce it never issued", digest(std::string(nonce.size(), '0'), "p:w", "/x?y")},
      {"another target", digest(nonce, "p:w", "/x")},
      {"another scheme", "Basic dGFybzpwOnc="},
  };
  for (const Case& c : refusals) EXPECT_TRUE(ask(c.authorization).starts_with(refused)) << c.what;
  EXPECT_EQ(ask(digest(nonce, "p:w", "/x?y")),
            "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ndigest");

  // Ten requests in order: four in the Basic part and six in the Digest part, with only the last
  // of each accepted; the 401 without credentials counts as false.
  std::vector<std::optional<bool>> verdicts;
  for (const RecordedRequest& request : peer.Requests()) verdicts.push_back(request.authenticated);
  EXPECT_EQ(verdicts, (std::vector<std::optional<bool>>{false, false, false, true, false, false,
                                                        false, false, false, true}));
}

// --- TLS ---

class TlsPeerTest : public ::testing::Test {
 protected:
  // A CA that signs both the server's and the client's certificate.
  TestCert ca_ = MakeCertificate({.subject = {{"CN", "Test CA"}}, .is_ca = true});
  // Members initialise in declaration order, so ca_ exists before server_ takes its address.
  TestCert server_ = MakeCertificate(
      {.subject = {{"CN", "127.0.0.1"}}, .issuer = &ca_, .subject_alt_names = {"IP:127.0.0.1"}});
  TempFolder folder_;

  // The files are rewritten on each call. server.pem holds only the leaf, which is enough because
  // the client trusts ca_ directly.
  HttpPeerOptions Options(const std::string& tls_max, bool client_ca) {
    WriteFile(folder_.path() + "server.pem", server_.cert_pem);
    WriteFile(folder_.path() + "server.key", server_.key_pem);
    WriteFile(folder_.path() + "ca.pem", ca_.cert_pem);
    // Designated initialisers must follow the field order of HttpPeerOptions.
    return {.tls_cert_path = folder_.path() + "server.pem",
            .tls_key_path = folder_.path() + "server.key",
            .client_ca_path = client_ca ? folder_.path() + "ca.pem" : "",
            .tls_max = tls_max};
  }
};

TEST_F(TlsPeerTest, ServesTlsUpToTheVersionAsked) {
  // An empty tls_max leaves the library's highest version, expected to be TLS 1.3.
  const struct {
    std::string tls_max;
    int version;
  } cases[] = {{"", TLS1_3_VERSION}, {"1.3", TLS1_3_VERSION}, {"1.2", TLS1_2_VERSION}};
  for (const auto& c : cases) {
    SCOPED_TRACE("tls_max " + c.tls_max);
    // A new peer for each case, each on its own port.
    HttpPeer peer(Options(c.tls_max, false));
    EXPECT_EQ(peer.Url("/a?b"), "https://127.0.0.1:" + std::to_string(peer.port()) + "/a?b");
    peer.Script(json::parse(R"([{"body": "secret"}])"));
    const TlsOutcome out = TlsExchange(peer.port(), ca_, nullptr, kCloseRequest);
    ASSERT_TRUE(out.handshake_done) << peer.Log();
    EXPECT_EQ(out.version, c.version);
    EXPECT_EQ(out.answer, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret");
    EXPECT_EQ(out.failure, 0);  // the server ended with close_notify
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].tls);
    // The target comes from kCloseRequest.
    EXPECT_EQ(requests[0].target, "/x");
    EXPECT_EQ(requests[0].client_subject, std::nullopt);
    EXPECT_EQ(peer.Connections().handshakes, 1);
  }
}

TEST_F(TlsPeerTest, DemandsAClientCertificateFromItsCa) {
  // A UTF-8 common name, recorded and compared as its raw bytes.
  const Headers subject = {{"C", "JP"}, {"O", "Example"}, {"CN", "山田 太郎"}};
  const TestCert client = MakeCertificate({.subject = subject, .issuer = &ca_});
  // Self-signed, so the peer's CA cannot vouch for it.
  const TestCert stranger = MakeCertificate({.subject = {{"CN", "Stranger"}}});
  // Without a certificate, TLS 1.2 fails inside the handshake; TLS 1.3 completes it on the
  // client's side and the refusal arrives as an alert when the answer is read.
  const struct {
    std::string tls_max;
    const TestCert* client;
    bool handshake_done;
    int failure;
  } cases[] = {
      {"1.2", nullptr, false, SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE},
      {"1.3", nullptr, true, SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED},
      {"1.2", &stranger, false, SSL_R_TLSV1_ALERT_UNKNOWN_CA},
      {"1.3", &stranger, true, SSL_R_TLSV1_ALERT_UNKNOWN_CA},
      {"1.2", &client, true, 0},
      {"1.3", &client, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("tls_max " + c.tls_max +
                 (c.client == &client     ? ", CA-signed certificate"
                  : c.client == &stranger ? ", foreign certificate"
                                          : ", no certificate"));
    // true: the peer demands certificates signed by ca_.
    HttpPeer peer(Options(c.tls_max, true));
    const TlsOutcome out = TlsExchange(peer.port(), ca_, c.client, kCloseRequest);
    EXPECT_EQ(out.handshake_done, c.handshake_done);
    // ERR_PACK rebuilds a full code from the reason, so the failure prints as text.
    EXPECT_EQ(out.failure, c.failure)
        << ERR_reason_error_string(ERR_PACK(ERR_LIB_SSL, 0, out.failure));
    const auto requests = peer.Requests();
    // Every case reaches the TCP accept, whatever happens to the handshake.
    EXPECT_EQ(peer.Connections().accepted, 1);
    if (c.failure != 0) {
      EXPECT_EQ(out.answer, "");
      EXPECT_TRUE(requests.empty());
      EXPECT_EQ(peer.Connections().handshakes, 0);
    } else {
      EXPECT_EQ(out.answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
      ASSERT_EQ(requests.size(), 1u) << peer.Log();
      // The subject comes back in the certificate's own order, joined as in JoinSubject.
      EXPECT_EQ(requests[0].client_subject, JoinSubject(subject));
      EXPECT_EQ(peer.Connections().handshakes, 1);
    }
  }
}

// --- ports ---

TEST(FullBacklogPortTest, ConnectStaysInProgress) {
  FullBacklogPort port;
  // Non-blocking, so the connect reports EINPROGRESS instead of waiting.
  Socket socket(SOCK_NONBLOCK);
  ASSERT_EQ(socket.Connect(port.port()), EINPROGRESS);
  pollfd p{socket.fd(), POLLOUT, 0};
  // A 0 from poll means the connection was neither completed nor refused within 200 ms.
  EXPECT_EQ(poll(&p, 1, 200), 0) << "the connection completed or failed";
}

TEST(UnusedPortTest, ConnectIsRefused) {
  Socket socket;
  // Nothing listens on the port, so the kernel refuses at once.
  EXPECT_EQ(socket.Connect(UnusedPort()), ECONNREFUSED);
}

// --- certificates ---

std::vector<std::pair<std::string, std::string>> SubjectOf(X509* cert) {
  std::vector<std::pair<std::string, std::string>> entries;
  X509_NAME* name = X509_get_subject_name(cert);
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(e);
    // Short names such as "CN" and the raw bytes of each value, in encoding order, so the result
    // compares directly with CertSpec::subject.
    entries.emplace_back(OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e))),
                         std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                     static_cast<size_t>(ASN1_STRING_length(value))));
  }
  return entries;
}

// Verification error of `cert` against the trust anchor `ca`; X509_V_OK when it is valid.
int VerifyError(const TestCert& cert, const TestCert& ca) {
  // The store holds only `ca`, so it is the sole trust anchor.
  Owned<X509_STORE> store(X509_STORE_new());
  X509_STORE_add_cert(store.get(), Cert(ca.cert_pem).get());
  Owned<X509> leaf = Cert(cert.cert_pem);
  Owned<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr);
  // The result is read from the context's error, which stays X509_V_OK on success; validity is
  // checked against the current time.
  X509_verify_cert(ctx.get());
  return X509_STORE_CTX_get_error(ctx.get());
}

TEST(MakeCertificateTest, BuildsTheSubjectChainAndValidityAsked) {
  // An RSA CA, so the other key type is covered as well as EC.
  const TestCert ca = MakeCertificate({.subject = {{"O", "Example"}, {"CN", "Root"}},
                                       .is_ca = true,
                                       .key_type = KeyType::kRsa2048});
  // Same CN but a different subject and key, so leaves issued by ca cannot chain to it.
  const TestCert other_ca = MakeCertificate({.subject = {{"CN", "Root"}}, .is_ca = true});
  const Headers subject = {{"C", "JP"}, {"O", "Example"}, {"OU", "営業"}, {"CN", "Taro"}};
  const struct {
    const char* name;
    long not_before, not_after;
    const TestCert* trusted;
    int error;
  } cases[] = {
      {"valid", -3600, 3600, &ca, X509_V_OK},
      {"expired", -7200, -3600, &ca, X509_V_ERR_CERT_HAS_EXPIRED},
      {"not yet valid", 3600, 7200, &ca, X509_V_ERR_CERT_NOT_YET_VALID},
      {"other issuer", -3600, 3600, &other_ca, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestCert leaf = MakeCertificate({.subject = subject,
                                           .not_before_offset_s = c.not_before,
                                           .not_after_offset_s = c.not_after,
                                           .issuer = &ca});
    Owned<X509> x = Cert(leaf.cert_pem);
    ASSERT_TRUE(x);
    EXPECT_EQ(SubjectOf(x.get()), subject);
    // 0 means not a CA: the leaf has CA:FALSE.
    EXPECT_EQ(X509_check_ca(x.get()), 0);
    Owned<EVP_PKEY> key = Key(leaf.key_pem);
    // The returned key matches the certificate's public key.
    EXPECT_EQ(X509_check_private_key(x.get(), key.get()), 1);
    EXPECT_EQ(VerifyError(leaf, *c.trusted), c.error);
  }
  Owned<X509> root = Cert(ca.cert_pem);
  EXPECT_NE(X509_check_ca(root.get()), 0);
  EXPECT_EQ(EVP_PKEY_get_base_id(X509_get0_pubkey(root.get())), EVP_PKEY_RSA);
  EXPECT_EQ(VerifyError(ca, ca), X509_V_OK);  // self-signed
}

// --- PKCS#12 ---

// Reads `der` with the calling thread's default library context; nullopt when that fails.
std::optional<std::pair<Owned<X509>, Owned<EVP_PKEY>>> ParsePkcs12(const std::string& der,
                                                                   const std::string& password) {
  Owned<BIO> bio(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
  Owned<PKCS12> p12(d2i_PKCS12_bio(bio.get(), nullptr));
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // PKCS12_parse needs the password both for the MAC and to decrypt the bags, so a wrong one fails
  // here.
  if (!p12 || !PKCS12_parse(p12.get(), password.c_str(), &key, &cert, nullptr)) {
    // Cleared, so a failure here does not show up in later OpenSSL calls.
    ERR_clear_error();
    return std::nullopt;
  }
  // The caller now owns both objects.
  return std::make_pair(Owned<X509>(cert), Owned<EVP_PKEY>(key));
}

struct Pkcs12Algorithms {
  // NIDs, left at 0 where nothing was found.
  int mac = 0, cert = 0, key = 0;
};

Pkcs12Algorithms AlgorithmsOf(const std::string& der) {
  Pkcs12Algorithms found;
  Owned<BIO> bio(BIO_new_mem_buf(der.data(), static_cast<int>(der.size())));
  Owned<PKCS12> p12(d2i_PKCS12_bio(bio.get(), nullptr));
  if (!p12) return found;
  const X509_ALGOR* mac_alg = nullptr;
  // The MAC algorithm, left at 0 when the file has no MAC.
  PKCS12_get0_mac(nullptr, &mac_alg, nullptr, nullptr, p12.get());
  if (mac_alg) found.mac = OBJ_obj2nid(mac_alg->algorithm);
  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12.get());
  for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    // In files from PKCS12_create, the certificates sit in the encrypted part and the key in a
    // shrouded bag of the plain data part.
    if (PKCS7_type_is_encrypted(p7)) {
      found.cert = OBJ_obj2nid(p7->d.encrypted->enc_data->algorithm->algorithm);
    } else if (PKCS7_type_is_data(p7)) {
      STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(p7);
      for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
        // Only shrouded key bags carry an algorithm; other bags are skipped.
        const X509_SIG* shrouded = PKCS12_SAFEBAG_get0_pkcs8(sk_PKCS12_SAFEBAG_value(bags, j));
        if (!shrouded) continue;
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(shrouded, &alg, nullptr);
        found.key = OBJ_obj2nid(alg->algorithm);
      }
      // Both stacks are freed together with their contents.
      sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  return found;
}

TEST(ToPkcs12Test, PacksCertificateAndKeyWithTheAlgorithmsAsked) {
  const TestCert cert = MakeCertificate({.subject = {{"CN", "Taro"}}});
  // A private context with the legacy provider, to read what the helper wrote without changing the
  // process default.
  OSSL_LIB_CTX* legacy_ctx = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(legacy_ctx, "legacy");
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(legacy_ctx, "default");
  ASSERT_TRUE(legacy && deflt);
  // Legacy expects a SHA-1 MAC, RC2-40 for the certificates and 3DES for the key; modern expects
  // SHA-256 and PBES2 for both.
  const struct {
    bool legacy;
    Pkcs12Algorithms algorithms;
    bool readable_without_legacy_provider;
  } cases[] = {
      {true,
       {NID_sha1, NID_pbe_WithSHA1And40BitRC2_CBC, NID_pbe_WithSHA1And3_Key_TripleDES_CBC},
       false},
      {false, {NID_sha256, NID_pbes2, NID_pbes2}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legacy ? "legacy" : "modern");
    const std::string der = ToPkcs12(cert, "pa55 word", c.legacy);
    const Pkcs12Algorithms found = AlgorithmsOf(der);
    EXPECT_EQ(found.mac, c.algorithms.mac);
    EXPECT_EQ(found.cert, c.algorithms.cert);
    EXPECT_EQ(found.key, c.algorithms.key);
    // The process default must not have gained the legacy provider from the helper.
    EXPECT_EQ(ParsePkcs12(der, "pa55 word").has_value(), c.readable_without_legacy_provider);

    // Makes legacy_ctx the calling thread's default for the two parses, then restores the previous
    // one before any ASSERT can return early.
    OSSL_LIB_CTX* previous = OSSL_LIB_CTX_set0_default(legacy_ctx);
    auto parsed = ParsePkcs12(der, "pa55 word");
    // A password off by one letter must fail, showing that the password is really checked.
    const bool wrong_password_read = ParsePkcs12(der, "pa55 wort").has_value();
    OSSL_LIB_CTX_set0_default(previous);
    ASSERT_TRUE(parsed.has_value());
    // The same certificate and key come back out of the file.
    EXPECT_EQ(X509_cmp(parsed->first.get(), Cert(cert.cert_pem).get()), 0);
    EXPECT_EQ(EVP_PKEY_eq(parsed->second.get(), Key(cert.key_pem).get()), 1);
    EXPECT_FALSE(wrong_password_read);
  }
  // The providers are unloaded before their context is freed.
  OSSL_PROVIDER_unload(deflt);
  OSSL_PROVIDER_unload(legacy);
  OSSL_LIB_CTX_free(legacy_ctx);
}

}  // namespace
}  // namespace testing_support
