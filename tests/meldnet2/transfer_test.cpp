/*
 * Tests WinIne2's request logic without a network. The fixture's opener is ScriptedOpener, which
 * answers each send with the next ScriptedSend in a shared RequestLog and records specs, headers,
 * bodies, credentials and certificates there. The cases cover the client-certificate retry, the
 * credential retry, how errors and statuses pass through, the exact request that gets built,
 * refusal of unsplittable URLs, and ObjectPath.
 */
#include "meldnet2/transfer.h"

#include <gtest/gtest.h>

#include "core/scramble.h"
#include "mock/scripted_request.h"

namespace meldnet2 {
namespace {

using testing_support::RequestLog;
using testing_support::ScriptedSend;

constexpr int kCertNeeded = httpx::error::kClientAuthCertNeeded;

std::string Stored(std::string_view plain) { return core::Scramble(plain).value(); }

// The opener holds log_ too. Tests therefore reset it in place with *log_ = RequestLog{} rather
// than pointing log_ at a new log.
class TransferTest : public ::testing::Test {
 protected:
  std::shared_ptr<RequestLog> log_ = std::make_shared<RequestLog>();
  Settings settings_;
  Environment environment_;
  int store_reads_ = 0;
  std::string received_;

  TransferTest() {
    environment_.opener = testing_support::ScriptedOpener(log_);
    // Each read of the store is counted, so tests can tell whether WinIne2 looked at the
    // certificates at all.
    environment_.personal_certificates = [this] {
      ++store_reads_;
      std::vector<httpx::StoredCertificate> store(2);
      store[0].subject = "JP, Example, Taro";
      store[0].certificate.cert_pem = "taro-cert";
      store[1].subject = "JP, Example, Hanako Sato";
      store[1].certificate.cert_pem = "hanako-cert";
      return store;
    };
    environment_.trusted_roots = "roots";
  }

  // Received pieces are appended to received_ in the order the sink is called.
  int Send(std::string_view url = "https://gw.test/cgi-bin/ag.cgi?page=XmlRpcServer") {
    return WinIne2(
        settings_, url, "<doc/>", [this](std::string_view piece) { received_ += piece; },
        environment_);
  }
  // Queues one ScriptedSend per error. Each carries only the error, leaving the other fields at
  // their defaults.
  void Script(std::initializer_list<int> errors) {
    for (int error : errors) log_->script.push_back(ScriptedSend{.error = error});
  }
};

// certificates_sent holds the certificate PEM used on each send, with "" meaning none; its size is
// the number of sends. "hanako" finds "JP, Example, Hanako Sato", so a subject matches regardless
// of letter case and without being the whole subject. With no match, or a second refusal, the
// result is 403.
TEST_F(TransferTest, ClientCertificateIsChosenBySubjectOnlyWhenTheServerAsks) {
  struct Case {
    const char* subject;
    std::vector<int> errors;
    int status;
    std::vector<std::string> certificates_sent;
  } cases[] = {
      // No subject configured: no second send.
      {"", {kCertNeeded}, 403, {""}},
      // A subject no certificate holds: no second send.
      {"Jiro", {kCertNeeded}, 403, {""}},
      // Found (letter case aside) and accepted.
      {"hanako", {kCertNeeded, 0}, 200, {"", "hanako-cert"}},
      // Found, but the server asks again: at most two sends.
      {"Taro", {kCertNeeded, kCertNeeded}, 403, {"", "taro-cert"}},
      // The second send meets a broken channel.
      {"Taro", {kCertNeeded, httpx::error::kSecureChannelError}, 12157, {"", "taro-cert"}},
      // Not asked: the store is not even read.
      {"Taro", {0}, 200, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    *log_ = RequestLog{};
    store_reads_ = 0;
    settings_.certificate_subject = c.subject;
    for (int error : c.errors) log_->script.push_back(ScriptedSend{.error = error});
    EXPECT_EQ(Send(), c.status);
    EXPECT_EQ(log_->certificates, c.certificates_sent);
    EXPECT_EQ(log_->bodies.size(), c.certificates_sent.size());
    // The store is read exactly once, and only when the first send asks for a certificate and a
    // subject is set. *c.subject is the empty-string test.
    EXPECT_EQ(store_reads_, c.errors.front() == kCertNeeded && *c.subject ? 1 : 0);
  }
}

// Both sends are rejected for credentials. The credentials are still set only once, as "taro:pw"
// with the stored marker removed, and the second refusal ends with 403. In the second part,
// success on the retry returns 200.
TEST_F(TransferTest, RejectedCredentialsAreSetOnTheRequestAndSentOnce) {
  settings_.stored_user = Stored("Rr1=taro");
  settings_.stored_password = Stored("Vs2=pw");
  Script({httpx::error::kIncorrectPassword, httpx::error::kIncorrectUserName});
  EXPECT_EQ(Send(), 403);
  EXPECT_EQ(log_->credentials, std::vector<std::string>{"taro:pw"});
  EXPECT_EQ(log_->bodies.size(), 2u);

  *log_ = RequestLog{};
  Script({httpx::error::kIncorrectUserName, 0});
  EXPECT_EQ(Send(), 200);
}

// A transport error comes back as the status itself. An HTTP status comes back with its body. When
// the body breaks off, the error becomes the status, and the part already received still reaches
// the sink.
TEST_F(TransferTest, OtherOutcomesPassThrough) {
  struct Case {
    ScriptedSend send;
    int status;
    const char* body;
  } cases[] = {
      {{.error = httpx::error::kSecureChannelError}, 12157, ""},
      {{.error = httpx::error::kCannotConnect}, 12029, ""},
      {{.status = 500, .raw_headers = "HTTP/1.1 500 E\r\n\r\n", .body = "oops"}, 500, "oops"},
      {{.status = 302, .raw_headers = "HTTP/1.1 302 F\r\n\r\n", .body = "moved"}, 302, "moved"},
      // A cut answer is reported as the broken connection, not as 200.
      {{.body = "<partial", .body_error = httpx::error::kConnectionAborted}, 12030, "<partial"},
  };
  for (const Case& c : cases) {
    *log_ = RequestLog{};
    received_.clear();
    log_->script.push_back(c.send);
    EXPECT_EQ(Send(), c.status);
    EXPECT_EQ(received_, c.body);
  }
}

// The spec takes its host and port from the URL, unscrambles the credentials and strips their
// markers, and uses the full URL as referrer. The environment's trusted roots are passed through.
// Headers arrive in two calls: one adds the block with Host first, and a second replaces Accept.
TEST_F(TransferTest, RequestIsOpenedAsTheLibraryDescribesIt) {
  settings_.proxy_mode = "direct";
  settings_.stored_user = Stored("Rr1=taro");
  settings_.stored_password = Stored("Vs2=pw");
  log_->script.push_back(ScriptedSend{.body = std::string(3000, 'x')});
  ASSERT_EQ(Send("https://gw.test:8443/scripts/cbag/ag.exe?page=XmlRpcServer"), 200);
  EXPECT_EQ(received_, std::string(3000, 'x'));
  ASSERT_EQ(log_->specs.size(), 1u);
  const httpx::RequestSpec& spec = log_->specs[0];
  EXPECT_EQ(spec.agent, "OrvaneSync/1.0");
  EXPECT_TRUE(spec.direct);
  EXPECT_EQ(spec.host, "gw.test");
  EXPECT_EQ(spec.port, 8443);
  EXPECT_EQ(spec.user, "taro");
  EXPECT_EQ(spec.password, "pw");
  EXPECT_EQ(spec.verb, "POST");
  EXPECT_EQ(spec.object_path, "/scripts/cbag/ag.exe?page=XmlRpcServer");
  EXPECT_EQ(spec.referrer, "https://gw.test:8443/scripts/cbag/ag.exe?page=XmlRpcServer");
  // The flag word and timeout are checked as exact values.
  EXPECT_EQ(spec.flags, 0x84C83100u);
  EXPECT_EQ(spec.connect_timeout_ms, 10000);
  EXPECT_EQ(spec.extra_trusted_pem, "roots");
  EXPECT_FALSE(log_->ignore_unknown_authority);
  EXPECT_EQ(log_->headers,
            (std::vector<std::string>{
                "add Host: gw.test:8443\r\n"
                "Accept-Language: ja,en-us;q=0.7,ru;q=0.3\r\n"
                "x-requested-with: XMLHttpRequest\r\n"
                "Content-Type: text/xml; charset=Shift_JIS\r\n"
                "Accept-Encoding: no-gzip, deflate\r\n"
                "Proxy-Connection: Keep-Alive\r\n"
                "Cache-Control: no-cache\r\n",
                "replace Accept: text/javascript, text/html, application/xml, text/xml, */*\r\n"}));
  EXPECT_EQ(log_->bodies, std::vector<std::string>{"<doc/>"});

  // Plain HTTP, proxy settings of the environment, a user name without its marker.
  *log_ = RequestLog{};
  // "Preconfig" turns direct off. A stored user without its marker yields empty user and password.
  // With no port in an http URL, port 80 is used and left out of Host.
  settings_.proxy_mode = "Preconfig";
  settings_.stored_user = Stored("taro");
  ASSERT_EQ(Send("http://gw.test/ag.cgi"), 200);
  EXPECT_EQ(log_->specs[0].flags, 0x84480200u);
  EXPECT_FALSE(log_->specs[0].direct);
  EXPECT_EQ(log_->specs[0].user, "");
  EXPECT_EQ(log_->specs[0].password, "");
  EXPECT_EQ(log_->specs[0].port, 80);
  ASSERT_FALSE(log_->headers.empty());
  EXPECT_TRUE(log_->headers[0].starts_with("add Host: gw.test\r\n")) << log_->headers[0];
}

TEST_F(TransferTest, UrlThatCannotBeSplitGivesZeroWithoutARequest) {
  // Each input fails to split: no scheme, no "//", an empty host, or a port above 65535. An empty
  // specs list proves the opener was never asked to open a request.
  for (const char* url : {"", "no url", "gw.test/ag.cgi", "http://:80/x", "http://gw:99999/"}) {
    EXPECT_EQ(Send(url), 0) << url;
  }
  EXPECT_TRUE(log_->specs.empty());
}

// The path and query are taken from the URL exactly as written: percent escapes, dot segments and
// the fragment are kept, while userinfo and port are dropped. A missing path becomes "/".
TEST(ObjectPathTest, KeepsPathAndQueryAsWritten) {
  struct Case {
    const char* url;
    const char* path;
  } cases[] = {
      {"http://gw/cgi-bin/cbag/ag.cgi?page=XmlRpcServer", "/cgi-bin/cbag/ag.cgi?page=XmlRpcServer"},
      {"http://gw/gw/a%20b/../c?x=1#f", "/gw/a%20b/../c?x=1#f"},
      {"http://user@gw:81/p", "/p"},
      {"http://gw?page=XmlRpcServer", "/?page=XmlRpcServer"},
  };
  for (const Case& c : cases) {
    auto parts = httpx::SplitUrl(c.url);
    ASSERT_TRUE(parts) << c.url;
    EXPECT_EQ(ObjectPath(c.url, *parts), c.path) << c.url;
  }
}

}  // namespace
}  // namespace meldnet2
