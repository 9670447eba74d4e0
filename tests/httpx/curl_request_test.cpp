/*
 * Drives OpenCurlRequest against local test peers. Each test fills a RequestSpec, opens a Request,
 * may add headers, credentials or certificates, and calls Send with the body. It then checks
 * StatusCode and RawHeaders and reads the body with ReadBody, while BodyError tells whether the
 * body ended early. Send returns 0 once an answer's headers are in, whatever its status, and an
 * error number otherwise. The spec's pump callback runs while Send waits, and returning true
 * cancels the exchange. The peers record what they received, so the tests check the exact request
 * sent as well as the answer.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "httpx/httpx.h"
#include "mock/temp_folder.h"
#include "transport/test_peers.h"

namespace httpx {
namespace {

using nlohmann::json;
using testing_support::CertSpec;
using testing_support::HttpPeer;
using testing_support::HttpPeerOptions;
using testing_support::MakeCertificate;
using testing_support::TempFolder;
using testing_support::TestCert;
using testing_support::WriteFile;

RequestSpec SpecFor(int port, std::string verb = "POST", std::string path = "/x") {
  RequestSpec spec;
  spec.agent = "OrvaneSync/1.0";
  spec.host = "127.0.0.1";
  spec.port = port;
  spec.verb = std::move(verb);
  spec.object_path = std::move(path);
  return spec;
}

// ReadBody appends up to 1000 bytes to body per call. The loop ends on the first call that returns
// 0 or less, so a body cut short also ends it, and the cause is left to BodyError.
std::string ReadAll(Request& request) {
  std::string body;
  while (request.ReadBody(1000, &body) > 0) {
  }
  return body;
}

TEST(CurlRequestTest, SendsExactlyTheHeadersGivenAndReadsTheAnswer) {
  HttpPeer peer;
  peer.Script(json::array({{{"status", 200},
                            {"headers", json::array({json::array({"X-Answer", "yes"})})},
                            {"body", "answer body"}}}));
  RequestSpec spec = SpecFor(peer.port(), "POST", "/cgi-bin/ag.cgi?page=XmlRpcServer");
  spec.referrer = "http://example.invalid/ref";
  int pumps = 0;
  // Here the pump only counts its calls and never cancels.
  spec.pump = [&] {
    ++pumps;
    return false;
  };
  auto request = OpenCurlRequest(spec);
  // The caller's Host replaces the default and goes first on the wire. The caller's Content-Length
  // of 999 is not sent; the real length, 7, is.
  request->AddHeaders("Host: gw\r\nX-One: 1\r\nContent-Length: 999\r\n", HeaderMode::kAddIfNew);
  // Header names compare without case, so kAddIfNew keeps X-One: 1. The line without a colon is
  // dropped.
  request->AddHeaders("x-one: 2\r\nno colon line\r\n", HeaderMode::kAddIfNew);  // kept: 1
  request->AddHeaders("X-Two: a\r\n", HeaderMode::kAddIfNew);
  // kReplace overwrites the earlier X-Two: a, and the new spelling X-TWO is what gets sent.
  request->AddHeaders("X-TWO: b\r\nX-Three: c\r\n", HeaderMode::kReplace);
  // Seven bytes, two raw bytes followed by "<doc>", which must reach the peer unchanged.
  std::string body = "\x95\x5c<doc>";
  ASSERT_EQ(request->Send(body), 0);
  EXPECT_EQ(request->StatusCode(), 200);
  std::string raw = request->RawHeaders();
  // RawHeaders holds the status line and every header, up to and including the blank line.
  EXPECT_TRUE(raw.starts_with("HTTP/1.")) << raw;
  EXPECT_NE(raw.find("X-Answer: yes\r\n"), std::string::npos);
  EXPECT_TRUE(raw.ends_with("\r\n\r\n"));
  EXPECT_EQ(ReadAll(*request), "answer body");
  EXPECT_EQ(request->BodyError(), 0);

  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& got = requests[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.target, "/cgi-bin/ag.cgi?page=XmlRpcServer");
  EXPECT_EQ(got.body, body);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // The expected order is the caller's Host, then agent and referrer from the spec, then the kept
  // headers in order, and Content-Length last.
  EXPECT_EQ(got.headers, (Headers{{"Host", "gw"},
                                  {"User-Agent", "OrvaneSync/1.0"},
                                  {"Referer", "http://example.invalid/ref"},
                                  {"X-One", "1"},
                                  {"X-TWO", "b"},
                                  {"X-Three", "c"},
                                  {"Content-Length", "7"}}));
}

TEST(CurlRequestTest, AnswersAreTakenAsTheyComeWithoutFollowingRedirects) {
  HttpPeer peer;
  std::string big(10 << 20, 'b');
  // The peer plays its scripted answers in turn, one per incoming request.
  peer.Script(json::array({
      {{"status", 302}, {"headers", json::array({json::array({"Location", "/elsewhere"})})}},
      {{"status", 200}, {"body", "0123456789"}, {"body_repeat", 1 << 20}},
      {{"status", 500}, {"body", "error page"}},
      {{"status", 200}, {"body", ""}},
  }));
  struct Case {
    int status;
    size_t size;
  } cases[] = {{302, 0}, {200, size_t{10} << 20}, {500, 10}, {200, 0}};
  for (const Case& c : cases) {
    auto request = OpenCurlRequest(SpecFor(peer.port(), "GET"));
    // A 302 or a 500 still makes Send return 0; only the status differs.
    ASSERT_EQ(request->Send(""), 0);
    EXPECT_EQ(request->StatusCode(), c.status);
    EXPECT_EQ(ReadAll(*request).size(), c.size);
  }
  EXPECT_EQ(peer.Requests().size(), 4u);  // the redirect was not followed
}

TEST(CurlRequestTest, FailuresBecomeErrorNumbers) {
  HttpPeer peer;
  // close_now drops the connection without answering, and raw_hex sends bytes with no status line.
  // Both give kInvalidServerResponse, while a port with no listener gives kCannotConnect.
  peer.Script(json::array({
      {{"close_now", true}},
      {{"raw_hex", testing_support::Hex("garbage without status\r\n\r\n")}},
  }));
  EXPECT_EQ(OpenCurlRequest(SpecFor(peer.port()))->Send("a"), error::kInvalidServerResponse);
  EXPECT_EQ(OpenCurlRequest(SpecFor(peer.port()))->Send("a"), error::kInvalidServerResponse);
  EXPECT_EQ(OpenCurlRequest(SpecFor(testing_support::UnusedPort()))->Send("a"),
            error::kCannotConnect);

  // The connect to a port with a full listen queue never completes, so the 300 ms connect timeout
  // ends it as kTimeout.
  testing_support::FullBacklogPort full;
  RequestSpec spec = SpecFor(full.port());
  spec.connect_timeout_ms = 300;
  int pumps = 0;
  spec.pump = [&] {
    ++pumps;
    return false;
  };
  EXPECT_EQ(OpenCurlRequest(spec)->Send("a"), error::kTimeout);
  EXPECT_GT(pumps, 0);  // the user interface ran while it waited
}

TEST(CurlRequestTest, AnswerCutAfterItsHeadersKeepsStatusAndReportsTheBreak) {
  HttpPeer peer;
  // Content-Length promises 100 bytes, but only 8 follow before the peer closes.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  peer.Script(json::array({{{"raw_hex", testing_support::Hex(head + "<partial")}}}));
  auto request = OpenCurlRequest(SpecFor(peer.port()));
  // Send succeeds because the headers came whole; the break shows only after reading, through
  // BodyError.
  ASSERT_EQ(request->Send("a"), 0);
  EXPECT_EQ(request->StatusCode(), 200);
  EXPECT_EQ(ReadAll(*request), "<partial");
  EXPECT_EQ(request->BodyError(), error::kConnectionAborted);
}

TEST(CurlRequestTest, SlowAnswerKeepsThePumpRunning) {
  HttpPeer peer;
  // The 300 ms delay keeps Send waiting, and more than five pump calls show the pump runs
  // repeatedly through the wait.
  peer.Script(json::array({{{"delay_ms", 300}, {"body", "late"}}}));
  RequestSpec spec = SpecFor(peer.port());
  int pumps = 0;
  spec.pump = [&] {
    ++pumps;
    return false;
  };
  auto request = OpenCurlRequest(spec);
  ASSERT_EQ(request->Send("a"), 0);
  EXPECT_EQ(ReadAll(*request), "late");
  EXPECT_GT(pumps, 5);
}

TEST(CurlRequestTest, AnExchangeWithoutAByteForTheIdleTimeEndsAsATimeOut) {
  // SilentPort accepts the connection but never replies. After 300 ms without a byte, Send gives
  // kTimeout and leaves the status and headers empty.
  testing_support::SilentPort silent;
  RequestSpec spec = SpecFor(silent.port());
  spec.idle_timeout_ms = 300;
  int pumps = 0;
  spec.pump = [&] {
    ++pumps;
    return false;
  };
  auto request = OpenCurlRequest(spec);
  EXPECT_EQ(request->Send("a"), error::kTimeout);
  EXPECT_EQ(request->StatusCode(), 0);
  EXPECT_EQ(request->RawHeaders(), "");
  EXPECT_GT(pumps, 0);

  // The deadline is for a silence, not for the whole answer: one that keeps coming in small
  // pieces, each well within it, takes longer than the deadline and still arrives whole.
  HttpPeer peer;
  std::string body(40, 's');
  // 40 bytes arrive as four 10-byte pieces 150 ms apart, so each gap is a quarter of the 600 ms
  // deadline.
  peer.Script(json::array({{{"body", body}, {"trickle_ms", 150}, {"trickle_bytes", 10}}}));
  spec = SpecFor(peer.port());
  spec.idle_timeout_ms = 600;
  request = OpenCurlRequest(spec);
  ASSERT_EQ(request->Send("a"), 0) << peer.Log();
  EXPECT_EQ(request->StatusCode(), 200);
  EXPECT_EQ(ReadAll(*request), body);
  EXPECT_EQ(request->BodyError(), 0);

  // An answer that came while the pump was busy for longer than the deadline (a question to
  // the user) is taken: the server did answer.
  peer.Script(json::array({{{"body", "in time"}, {"delay_ms", 50}}}));
  spec.idle_timeout_ms = 300;
  bool first_pump = true;
  spec.pump = [&] {
    // The first pump call blocks for 800 ms, well past the 300 ms deadline, while the answer comes
    // after 50 ms. The answer must be taken, not counted as silence.
    if (first_pump) usleep(800'000);
    first_pump = false;
    return false;
  };
  request = OpenCurlRequest(spec);
  ASSERT_EQ(request->Send("a"), 0);
  EXPECT_EQ(ReadAll(*request), "in time");
}

TEST(CurlRequestTest, APumpThatAsksToStopEndsTheExchangeAtOnce) {
  // A server that never answers: the pump stops it on its 20th call.
  testing_support::SilentPort silent;
  RequestSpec spec = SpecFor(silent.port());
  int pumps = 0;
  // Returns true on exactly the 20th call.
  spec.pump = [&] { return ++pumps == 20; };
  auto request = OpenCurlRequest(spec);
  EXPECT_EQ(request->Send("a"), error::kOperationCancelled);
  EXPECT_EQ(pumps, 20);  // not called again after it asked to stop
  EXPECT_EQ(request->StatusCode(), 0);

  // A server in the middle of its answer: the pump stops it once the status line is in, and
  // nothing of the part received is handed on.
  HttpPeer peer;
  peer.Script(
      json::array({{{"body", std::string(100, 'x')}, {"trickle_ms", 300}, {"trickle_bytes", 50}}}));
  spec = SpecFor(peer.port());
  Request* current = nullptr;
  // current is set after opening and before Send, so the pump can read the status. It cancels as
  // soon as StatusCode becomes non-zero.
  spec.pump = [&] { return current->StatusCode() != 0; };
  request = OpenCurlRequest(spec);
  current = request.get();
  EXPECT_EQ(request->Send("a"), error::kOperationCancelled);
  // After a cancel, status, headers and the partial body are all gone, and BodyError stays 0.
  EXPECT_EQ(request->StatusCode(), 0);
  EXPECT_EQ(request->RawHeaders(), "");
  EXPECT_EQ(ReadAll(*request), "");
  EXPECT_EQ(request->BodyError(), 0);
}

TEST(CurlRequestTest, CredentialsAnswerOnlyAChallengeAndInItsScheme) {
  struct Case {
    const char* scheme;  // what the server demands; "" for nothing
    const char* password;
    int status;
    // Further schemes the server lists beside scheme in its challenge.
    std::vector<std::string> also_offered = {};
  } cases[] = {
      {"", "p:w", 200},
      {"Basic", "p:w", 200},
      {"Digest", "p:w", 200},
      {"Basic", "bad", 401},
      {"Digest", "bad", 401},
      // Negotiate cannot succeed without a Kerberos ticket; the scheme beside it still can.
      {"Basic", "p:w", 200, {"Negotiate"}},
  };
  // Each case gets a fresh peer, so request counts start at zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + c.password + " " +
                 std::to_string(c.also_offered.size()));
    HttpPeer peer;
    if (*c.scheme != '\0') {
      // The peer accepts user taro with password p:w in realm Office; a wrong password gets 401
      // again.
      peer.RequireAuthentication({c.scheme, "Office", "taro", "p:w", c.also_offered});
    }
    RequestSpec spec = SpecFor(peer.port(), "POST", "/ag.cgi?page=XmlRpcServer");
    spec.user = "taro";
    spec.password = c.password;
    auto request = OpenCurlRequest(spec);
    ASSERT_EQ(request->Send("doc"), 0);
    EXPECT_EQ(request->StatusCode(), c.status);

    auto requests = peer.Requests();
    ASSERT_FALSE(requests.empty());
    // Nothing goes before a challenge.
    EXPECT_FALSE(requests[0].Header("Authorization"));
    if (*c.scheme == '\0') {
      EXPECT_EQ(requests.size(), 1u);
      continue;
    }
    // The challenge is answered in its scheme, with the whole request again.
    if (c.also_offered.empty()) {
      // With a single scheme there is one try without credentials and one retry with them. With
      // Negotiate also offered the count is not fixed, so only the last request is checked.
      EXPECT_EQ(requests.size(), 2u);
    }
    EXPECT_TRUE(requests.back().Header("Authorization").value_or("").starts_with(c.scheme));
    // authenticated is the peer's own verdict and must agree with whether the status was 200.
    EXPECT_EQ(requests.back().authenticated, c.status == 200);
    EXPECT_EQ(requests.back().body, "doc");
  }

  // Without credentials (here taken away again) the challenge is the answer.
  HttpPeer peer;
  peer.RequireAuthentication({"Basic", "Office", "taro", "p:w"});
  RequestSpec spec = SpecFor(peer.port());
  spec.user = "taro";
  spec.password = "p:w";
  auto request = OpenCurlRequest(spec);
  // Clearing credentials after opening overrides the user and password in the spec.
  request->SetCredentials("", "");
  ASSERT_EQ(request->Send("a"), 0);
  EXPECT_EQ(request->StatusCode(), 401);
  EXPECT_NE(request->RawHeaders().find("WWW-Authenticate: Basic realm=\"Office\""),
            std::string::npos);
  EXPECT_EQ(peer.Requests().size(), 1u);
}

TEST(CurlRequestTest, ProxyComesFromTheEnvironmentUnlessDirect) {
  HttpPeer proxy;
  HttpPeer target;
  setenv("http_proxy", proxy.Url("").c_str(), 1);
  unsetenv("no_proxy");
  RequestSpec spec = SpecFor(target.port(), "GET", "/p?q=1");
  // Through the proxy the target is the absolute URL. Direct, it is only the path and query, and
  // each peer sees one request.
  spec.direct = false;
  ASSERT_EQ(OpenCurlRequest(spec)->Send(""), 0);
  spec.direct = true;
  ASSERT_EQ(OpenCurlRequest(spec)->Send(""), 0);
  unsetenv("http_proxy");

  auto via_proxy = proxy.Requests();
  ASSERT_EQ(via_proxy.size(), 1u);
  EXPECT_EQ(via_proxy[0].target, target.Url("/p?q=1"));
  auto direct = target.Requests();
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].target, "/p?q=1");
}

// TLS peers with certificates made for the test.
class CurlTlsTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  // A CA made for each test, which issues the server and client certificates below unless they are
  // self-signed.
  TestCert ca_ = MakeCertificate({.subject = {{"CN", "Test CA"}}, .is_ca = true});

  // Writes pem into the temp folder and returns the full path, since the peer options take file
  // paths.
  std::string Write(const std::string& name, const std::string& pem) {
    WriteFile(temp_.path() + name, pem);
    return temp_.path() + name;
  }
  HttpPeerOptions Server(const CertSpec& spec, const std::string& name) {
    TestCert cert = MakeCertificate(spec);
    return {.tls_cert_path = Write(name + ".crt", cert.cert_pem),
            .tls_key_path = Write(name + ".key", cert.key_pem)};
  }
  // Returns the error number if Send fails and the HTTP status otherwise, so one EXPECT_EQ covers
  // both. kSecure is set on every call, and flags is added to it.
  int Send(const HttpPeer& peer, unsigned flags, bool trust_ca, bool ignore_authority,
           const ClientCertificate* certificate = nullptr) {
    RequestSpec spec = SpecFor(peer.port());
    spec.flags = flag::kSecure | flags;
    // trust_ca adds the test CA as extra trusted PEM for this request only.
    if (trust_ca) spec.extra_trusted_pem = ca_.cert_pem;
    auto request = OpenCurlRequest(spec);
    if (ignore_authority) request->IgnoreUnknownAuthority();
    if (certificate != nullptr) request->SetClientCertificate(*certificate);
    int error = request->Send("a");
    return error != 0 ? error : request->StatusCode();
  }
};

TEST_F(CurlTlsTest, ServerCertificateChecksFollowTheFlags) {
  constexpr unsigned kIgnoreBoth = flag::kIgnoreCertCnInvalid | flag::kIgnoreCertDateInvalid;
  HttpPeer good(Server(
      {.subject = {{"CN", "127.0.0.1"}}, .issuer = &ca_, .subject_alt_names = {"IP:127.0.0.1"}},
      "good"));
  HttpPeer other_name(Server(
      {.subject = {{"CN", "gw.example"}}, .issuer = &ca_, .subject_alt_names = {"DNS:gw.example"}},
      "name"));
  // Valid from two hours ago until one hour ago, so already expired.
  HttpPeer expired(Server({.subject = {{"CN", "127.0.0.1"}},
                           .not_before_offset_s = -7200,
                           .not_after_offset_s = -3600,
                           .issuer = &ca_,
                           .subject_alt_names = {"IP:127.0.0.1"}},
                          "expired"));
  HttpPeer self_signed(Server({.subject = {{"CN", "self"}}}, "self"));

  // If the CA is not trusted, even a good certificate gives kInvalidCa. A wrong name and an
  // expired date each have their own error and their own ignore flag. A self-signed certificate
  // passes only after IgnoreUnknownAuthority; the two flags alone are not enough.
  EXPECT_EQ(Send(good, 0, true, false), 200);
  EXPECT_EQ(Send(good, 0, false, false), error::kInvalidCa);
  EXPECT_EQ(Send(other_name, 0, true, false), error::kSecCertCnInvalid);
  EXPECT_EQ(Send(other_name, flag::kIgnoreCertCnInvalid, true, false), 200);
  EXPECT_EQ(Send(expired, 0, true, false), error::kSecCertDateInvalid);
  EXPECT_EQ(Send(expired, flag::kIgnoreCertDateInvalid, true, false), 200);
  EXPECT_EQ(Send(self_signed, kIgnoreBoth, false, false), error::kInvalidCa);
  EXPECT_EQ(Send(self_signed, kIgnoreBoth, false, true), 200);
}

TEST_F(CurlTlsTest, ServerDemandingAClientCertificate) {
  TestCert client =
      MakeCertificate({.subject = {{"C", "JP"}, {"O", "Example"}, {"CN", "Taro"}}, .issuer = &ca_});
  TestCert stranger = MakeCertificate({.subject = {{"CN", "Stranger"}}});
  std::string ca_path = Write("ca.crt", ca_.cert_pem);
  // The same checks run with the peer capped at TLS 1.2 and then at 1.3.
  for (const char* tls_max : {"1.2", "1.3"}) {
    SCOPED_TRACE(tls_max);
    HttpPeerOptions options = Server({.subject = {{"CN", "gw"}}}, std::string("srv") + tls_max);
    options.client_ca_path = ca_path;
    options.tls_max = tls_max;
    HttpPeer peer(options);
    constexpr unsigned kIgnore = flag::kIgnoreCertCnInvalid | flag::kIgnoreCertDateInvalid;
    // Without a certificate the error is kClientAuthCertNeeded. One from an unknown issuer, or one
    // with an unusable key, gives kSecureChannelError instead.
    EXPECT_EQ(Send(peer, kIgnore, false, true), error::kClientAuthCertNeeded) << peer.Log();
    ClientCertificate good{client.cert_pem, client.key_pem};
    EXPECT_EQ(Send(peer, kIgnore, false, true, &good), 200) << peer.Log();
    ClientCertificate refused{stranger.cert_pem, stranger.key_pem};
    EXPECT_EQ(Send(peer, kIgnore, false, true, &refused), error::kSecureChannelError);
    ClientCertificate broken{client.cert_pem, "not a key"};
    EXPECT_EQ(Send(peer, kIgnore, false, true, &broken), error::kSecureChannelError);
    auto requests = peer.Requests();
    // Only the exchange with the good certificate reached HTTP, and the peer saw its subject in C,
    // O, CN order.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].client_subject, "C=JP,O=Example,CN=Taro");
  }
}

}  // namespace
}  // namespace httpx
