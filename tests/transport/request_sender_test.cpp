/*
 * Exercises RequestSender, which sends a document by POST, or GET when the body is empty, through
 * an opener that builds an httpx::Request. While it waits it pumps host messages, it traces
 * exchanges to a file, and it asks for credentials through the host when the server refuses. The
 * fixture wires a real curl opener and the transport library path. Other tests swap in
 * ScriptedOpener, which logs request specs without any network, or a lambda opener that alters
 * specs or returns a hand-made request. HttpPeer is a local server that records each request and
 * answers from a script; TransportLibraryTest adds TLS and a client certificate store to drive the
 * library road.
 */
#include "transport/request_sender.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/scramble.h"
#include "core/stored_credentials.h"
#include "mock/scripted_host.h"
#include "mock/scripted_request.h"
#include "mock/temp_folder.h"
#include "platform/cp932.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "transport/test_peers.h"

namespace transport {
namespace {

using nlohmann::json;
using testing_support::HostCall;
using testing_support::HttpPeer;
using testing_support::ScriptedHost;
using testing_support::TempFolder;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Scrambled stored form, as the settings keep credentials.
std::string Stored(std::string_view plain) { return core::Scramble(plain).value(); }

class RequestSenderTest : public ::testing::Test {
 protected:
  TempFolder temp_;
  core::SettingsStore settings_{temp_.path()};
  ScriptedHost host_;
  // Real curl opener plus the library path, so a configured client certificate can switch requests
  // to the library road.
  RequestSender sender_{host_, settings_, httpx::CurlOpener(), MELDO_TRANSPORT_LIBRARY};
  std::string result_;

  // The trace is written here only when this folder already exists.
  std::string TraceFolder() { return settings_.SettingsFolder() + "meldo/_SYNC_HTTP/"; }
  int ProcessMessagesCalls() const {
    return static_cast<int>(host_.CallsOf(HostCall::kProcessMessages).size());
  }
};

// For a program folder <root>/usr/bin/, the candidates are the library beside it and
// <root>/usr/lib/meldo/libmeldnet2.so. The trailing slash on the folder is optional, and when
// neither file exists the path beside the program comes back.
TEST(TransportLibraryPathTest, BesideTheProgramElseInTheInstalledPrivateFolder) {
  TempFolder root;
  const std::string bin = root.path() + "usr/bin/";
  const std::string beside = bin + "libmeldnet2.so";
  const std::string installed = root.path() + "usr/lib/meldo/libmeldnet2.so";
  platform::CreateFolderTree(bin);
  // Nowhere: the place beside the program, for a message that names it.
  EXPECT_EQ(TransportLibraryPath(bin), beside);
  platform::CreateFolderTree(root.path() + "usr/lib/meldo/");
  testing_support::WriteFile(installed, "x");
  EXPECT_EQ(TransportLibraryPath(bin), installed);
  EXPECT_EQ(TransportLibraryPath(root.path() + "usr/bin"), installed);
  // The build tree keeps it beside the programs, and that one wins.
  testing_support::WriteFile(beside, "x");
  EXPECT_EQ(TransportLibraryPath(bin), beside);
}

TEST_F(RequestSenderTest, PostAndGetCarryExactlyTheirHeaderLists) {
  HttpPeer peer;
  // Stored credentials stay home while the server asks for none.
  sender_.set_stored_credentials(Stored("Rr1=taro"), Stored("Vs2=secret"));
  std::string url = peer.Url("/cgi-bin/ag.cgi?page=XmlRpcServer");
  std::string body = platform::Utf8ToCp932("<?xml version=\"1.0\"?><a>予定表</a>");
  ASSERT_EQ(sender_.PostOnce(url, body, &result_), 200);
  EXPECT_EQ(result_, "OK");
  // An empty body turns the exchange into a GET, the second request checked below.
  ASSERT_EQ(sender_.PostOnce(url, "", &result_), 200);

  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/cgi-bin/ag.cgi?page=XmlRpcServer");
  EXPECT_EQ(requests[0].body, body);
  // The peer listens on a port that is not the default, so the Host header names it.
  Headers common = {{"Host", "127.0.0.1:" + std::to_string(peer.port())},
                    {"User-Agent", "OrvaneSync/1.0"},
                    {"Referer", url},
                    {"Accept", "text/javascript, text/html, application/xml, text/xml, */*"},
                    {"Accept-Language", "ja,en-us;q=0.7,ru;q=0.3"},
                    {"x-requested-with", "XMLHttpRequest"},
                    {"Content-Type", "text/xml; charset=Shift_JIS"},
                    {"Accept-Encoding", "no-gzip, deflate"}};
  Headers post = common;
  post.insert(post.end(), {{"Proxy-Connection", "Keep-Alive"},
                           {"Cache-Control", "no-cache"},
                           {"Content-Length", std::to_string(body.size())}});
  Headers get = common;
  get.insert(get.end(), {{"Connection", "Keep-Alive"}, {"Cache-Control", "no-cache"}});
  // Sorting the pairs makes the comparison ignore header order while still catching a missing,
  // extra or repeated header.
  auto sorted = [](Headers headers) {
    std::sort(headers.begin(), headers.end());
    return headers;
  };
  EXPECT_EQ(sorted(requests[0].headers), sorted(post));
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(sorted(requests[1].headers), sorted(get));
}

// A 302 keeps neither body nor headers, while a 404 keeps both; the server name is the host
// without its port. The 200 body is 0123456789 sent 1 << 20 times, 10,485,760 bytes, which in
// 1,024 pieces is 10,240 bytes a piece.
TEST_F(RequestSenderTest, StatusDecidesWhatIsKept) {
  HttpPeer peer;
  peer.Script(json::array({
      {{"status", 302}, {"body", "moved"}},
      {{"status", 404}, {"reason", "Not Found"}, {"body", "missing\nline"}},
      {{"status", 200}, {"body", "0123456789"}, {"body_repeat", 1 << 20}},
  }));
  EXPECT_EQ(sender_.PostOnce(peer.Url("/"), "x", &result_), 302);
  EXPECT_EQ(result_, "");
  EXPECT_EQ(sender_.last_response_headers(), "");

  EXPECT_EQ(sender_.PostOnce(peer.Url("/"), "x", &result_), 404);
  EXPECT_EQ(result_, "missing\nline");
  EXPECT_TRUE(sender_.last_response_headers().starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_EQ(sender_.last_server_name(), "127.0.0.1");

  int before = ProcessMessagesCalls();
  EXPECT_EQ(sender_.PostOnce(peer.Url("/"), "x", &result_), 200);
  EXPECT_EQ(result_.size(), size_t{10} << 20);
  // A pump before each of the 1,024 pieces, and progress marks on the console.
  EXPECT_GT(ProcessMessagesCalls() - before, 1024);
  EXPECT_FALSE(host_.CallsOf(HostCall::kConsoleText).empty());
}

// URLs that are not http, do not parse, or name port 0 fail before the opener is called, so the
// log stays empty, and the stale result is cleared.
TEST_F(RequestSenderTest, OtherServicesAndBrokenExchangesGiveStatusesCallersKnow) {
  auto log = std::make_shared<testing_support::RequestLog>();
  RequestSender offline(host_, settings_, testing_support::ScriptedOpener(log));
  for (const char* url : {"ftp://127.0.0.1/x", "not a url", "http://127.0.0.1:0/"}) {
    result_ = "stale";
    EXPECT_EQ(offline.PostOnce(url, "x", &result_), 0) << url;
    EXPECT_EQ(result_, "");
  }
  EXPECT_TRUE(log->specs.empty());

  // The first script entry promises 100 body bytes but sends four and stops, an aborted
  // connection. The second closes at once without a status line, an invalid server response.
  HttpPeer peer;
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
  peer.Script(
      json::array({{{"raw_hex", testing_support::Hex(head + "<cut")}}, {{"close_now", true}}}));
  EXPECT_EQ(sender_.PostOnce(peer.Url("/"), "x", &result_), httpx::error::kConnectionAborted);
  EXPECT_EQ(sender_.PostOnce(peer.Url("/"), "x", &result_), httpx::error::kInvalidServerResponse);
  // A port with no listener refuses the connection.
  EXPECT_EQ(sender_.PostOnce("http://127.0.0.1:" + std::to_string(testing_support::UnusedPort()),
                             "x", &result_),
            httpx::error::kCannotConnect);
}

// A time-out is told apart from a cancel: the cancelled flag stays false, and a status line names
// the host with its port and the 60-second wait taken from idle_timeout_ms 60000.
TEST_F(RequestSenderTest, AServerSilentForAMinuteEndsTheExchangeAndIsNamed) {
  testing_support::SilentPort silent;
  int deadline_asked = 0;
  // The deadline the sender asks for is taken note of, then shortened so the test need not
  // wait a minute.
  RequestSender sender(host_, settings_, [&](const httpx::RequestSpec& spec) {
    deadline_asked = spec.idle_timeout_ms;
    httpx::RequestSpec shorter = spec;
    shorter.idle_timeout_ms = 300;
    return httpx::OpenCurlRequest(shorter);
  });
  std::string server = "127.0.0.1:" + std::to_string(silent.port());
  EXPECT_EQ(sender.PostOnce("http://" + server + "/ag.cgi?page=XmlRpcServer", "doc", &result_),
            httpx::error::kTimeout);
  EXPECT_EQ(deadline_asked, 60000);
  EXPECT_EQ(result_, "");
  EXPECT_FALSE(sender.last_exchange_cancelled());
  // The user learns which server did not answer.
  std::vector<HostCall> statuses = host_.CallsOf(HostCall::kStatusLine);
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_NE(statuses[0].text.find(server), std::string::npos) << statuses[0].text;
  EXPECT_NE(statuses[0].text.find("60 秒"), std::string::npos) << statuses[0].text;
}

TEST_F(RequestSenderTest, ACancelEndsTheExchangeInFlightOrKeepsItFromBeingSent) {
  // The pump reports the confirmed cancel once, as a host does.
  int pumps = 0;
  int cancel_on = 0;
  // Calls are numbered across the whole test; the pump returns 1 only on the call whose number
  // equals cancel_on and 0 on every other.
  auto pump = [&](int, bool) { return ++pumps == cancel_on ? 1 : 0; };

  // Confirmed in the first pump, before the request is sent: nothing goes out.
  auto log = std::make_shared<testing_support::RequestLog>();
  // With ScriptedOpener, a cancel at the first pump ends the exchange before any body is logged.
  RequestSender scripted(host_, settings_, testing_support::ScriptedOpener(log));
  scripted.set_pump(pump);
  cancel_on = 1;
  EXPECT_EQ(scripted.PostOnce("http://127.0.0.1:8080/ag", "doc", &result_),
            httpx::error::kOperationCancelled);
  EXPECT_TRUE(log->bodies.empty());
  EXPECT_TRUE(scripted.last_exchange_cancelled());

  // Confirmed while a server that never answers holds the request: the exchange ends there
  // instead of at its deadline (a time-out).
  testing_support::SilentPort silent;
  sender_.set_pump(pump);
  pumps = 0;
  // Against a silent server the cancel comes on the tenth pump. pumps ending equal to cancel_on
  // shows no pump ran after the cancel, and a cancel, unlike a time-out, writes no status line.
  cancel_on = 10;
  EXPECT_EQ(sender_.PostOnce("http://127.0.0.1:" + std::to_string(silent.port()) + "/ag", "doc",
                             &result_),
            httpx::error::kOperationCancelled);
  EXPECT_EQ(pumps, cancel_on);  // nothing more was waited for
  EXPECT_TRUE(sender_.last_exchange_cancelled());
  EXPECT_EQ(result_, "");
  EXPECT_TRUE(host_.CallsOf(HostCall::kStatusLine).empty());

  // The next exchange is a new one.
  HttpPeer peer;
  // The next exchange resets the cancelled flag.
  EXPECT_EQ(sender_.PostOnce(peer.Url("/"), "doc", &result_), 200);
  EXPECT_FALSE(sender_.last_exchange_cancelled());
}

// The sender still returns 200 with what it read before the throw. Lone line feeds become CR LF,
// while existing CR LF pairs and a trailing lone CR stay, and both stored credentials are cleared.
TEST_F(RequestSenderTest, FailureInsideTheExchangeClearsCredentialsAndEvensLineEnds) {
  struct ThrowingRequest : httpx::Request {
    void AddHeaders(std::string_view, httpx::HeaderMode) override {}
    void SetCredentials(std::string, std::string) override {}
    void SetClientCertificate(httpx::ClientCertificate) override {}
    void IgnoreUnknownAuthority() override {}
    int Send(std::string_view) override { return 0; }
    int StatusCode() const override { return 200; }
    std::string RawHeaders() const override { return "HTTP/1.1 200 OK\r\n\r\n"; }
    // The first call appends the body; the next finds the buffer non-empty and throws.
    size_t ReadBody(size_t, std::string* out) override {
      if (!out->empty()) throw std::runtime_error("gone");
      out->append("a\nb\r\nc\r");
      return out->size();
    }
    int BodyError() const override { return 0; }
  };
  RequestSender sender(host_, settings_, [](const httpx::RequestSpec&) {
    return std::unique_ptr<httpx::Request>(new ThrowingRequest);
  });
  sender.set_stored_credentials(Stored("Rr1=taro"), Stored("Vs2=pw"));
  EXPECT_EQ(sender.PostOnce("http://127.0.0.1/", "x", &result_), 200);
  EXPECT_EQ(result_, "a\r\nb\r\nc\r");
  EXPECT_EQ(sender.stored_user(), "");
  EXPECT_EQ(sender.stored_password(), "");
}

// A password lacking Vs2= is sent empty and dropped from the sender while the user is kept; a user
// lacking Rr1= drops both, matching DecodeCredentials.
TEST_F(RequestSenderTest, CredentialsWithoutTheirMarkersAreDropped) {
  auto log = std::make_shared<testing_support::RequestLog>();
  RequestSender sender(host_, settings_, testing_support::ScriptedOpener(log));
  sender.set_stored_credentials(Stored("Rr1=taro"), Stored("pw"));
  ASSERT_EQ(sender.PostOnce("http://127.0.0.1/", "x", &result_), 200);
  EXPECT_EQ(log->specs.back().user, "taro");
  EXPECT_EQ(log->specs.back().password, "");
  EXPECT_NE(sender.stored_user(), "");
  EXPECT_EQ(sender.stored_password(), "");

  sender.set_stored_credentials(Stored("taro"), Stored("Vs2=pw"));
  ASSERT_EQ(sender.PostOnce("http://127.0.0.1/", "x", &result_), 200);
  EXPECT_EQ(log->specs.back().user, "");
  EXPECT_EQ(sender.stored_user(), "");
  EXPECT_EQ(sender.stored_password(), "");
}

// Each scheme runs against its own settings folder, so a user stored by one case cannot prefill
// the next. After the 401, the refused headers and then the body go to the trace and the dialog
// asks. The retry then goes out twice: bare to draw the challenge, then with Authorization in that
// scheme. Only the user is written back, because Remember stayed off.
TEST_F(RequestSenderTest, UnauthorisedAnswerAsksForCredentialsAndRetriesInTheSchemeAsked) {
  struct Case {
    const char* scheme;
    const char* message;
  } cases[] = {
      {"Basic", "OFFICE は、ユーザー名とパスワードが必要です。"},
      {"Digest", "ユーザー名とパスワードが必要です。"},  // the dialog names Basic realms only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    HttpPeer peer;
    peer.RequireAuthentication({c.scheme, "Office", "taro", "secret"});
    peer.Script(json::array({{{"body", "welcome"}}}));
    TempFolder folder;
    core::SettingsStore settings(folder.path());
    RequestSender sender(host_, settings, httpx::CurlOpener());
    std::vector<std::string> traced;
    sender.set_trace([&](std::string_view text) { traced.emplace_back(text); });
    host_.AnswerNextCredentialsDialog([&](core::CredentialsDialog& dialog) {
      EXPECT_EQ(dialog.Message(), c.message);
      EXPECT_EQ(dialog.Title(), "127.0.0.1 接続");
      dialog.SetUserName("taro");
      dialog.SetPassword("secret");
      return core::id::kOk;
    });
    EXPECT_EQ(sender.SendRequest(peer.Url("/"), "doc", &result_), 200);
    EXPECT_EQ(result_, "welcome");
    auto requests = peer.Requests();
    // The retry, too, waits for the challenge before it answers it in the scheme named.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].Header("Authorization"));
    EXPECT_FALSE(requests[1].Header("Authorization"));
    EXPECT_TRUE(requests[2].Header("Authorization").value_or("").starts_with(c.scheme));
    EXPECT_EQ(requests[2].authenticated, true);
    EXPECT_EQ(requests[2].body, "doc");
    // The refused answer went to the trace before the question.
    ASSERT_EQ(traced.size(), 2u);
    EXPECT_NE(traced[0].find("WWW-Authenticate: " + std::string(c.scheme)), std::string::npos);
    EXPECT_EQ(traced[1], "unauthorized");
    // The password was not to be remembered.
    EXPECT_EQ(core::DecodeStoredText(settings.GetString("Authenticate", "1")), "Rr1=taro");
    EXPECT_EQ(settings.GetString("Authenticate", "2"), "");

    // Credentials the server now refuses: the dialog asks again, and Cancel returns the status.
    peer.RequireAuthentication({c.scheme, "Office", "taro", "changed"});
    // With the password changed on the server, the stored user prefills the dialog. Cancel hands
    // back the 401 and its body, and unanswered_dialogs at zero shows no queued answer was left
    // over.
    host_.AnswerNextCredentialsDialog([](core::CredentialsDialog& dialog) {
      EXPECT_EQ(dialog.UserName(), "taro");
      return core::id::kCancel;
    });
    EXPECT_EQ(sender.SendRequest(peer.Url("/"), "doc", &result_), 401);
    EXPECT_EQ(result_, "unauthorized");
    EXPECT_EQ(host_.unanswered_dialogs(), 0u);
  }
}

// A 500 with no challenge opens the dialog too; with no Basic realm its message is the generic
// one, and Cancel returns the 500.
TEST_F(RequestSenderTest, ServerErrorWithoutChallengeAlsoAsks) {
  HttpPeer peer;
  peer.Script(json::array({{{"status", 500}, {"body", "broken"}}}));
  host_.AnswerNextCredentialsDialog([](core::CredentialsDialog& dialog) {
    EXPECT_EQ(dialog.Message(), "ユーザー名とパスワードが必要です。");
    return core::id::kCancel;
  });
  EXPECT_EQ(sender_.SendRequest(peer.Url("/"), "doc", &result_), 500);
  EXPECT_EQ(host_.unanswered_dialogs(), 0u);
}

// The trace decision is taken on the first exchange and kept for the sender's lifetime. A fresh
// sender appends to the existing file. Each entry is the URL, an empty line, the request body,
// then the response body; the 200 entry also has the response header block and a line end before
// its body, and the 403 entry has none.
TEST_F(RequestSenderTest, HttpTraceIsWrittenOnlyWhenItsFolderExists) {
  HttpPeer peer;
  std::string url = peer.Url("/ag?page=XmlRpcServer");
  ASSERT_EQ(sender_.PostOnce(url, "first", &result_), 200);
  EXPECT_FALSE(sender_.http_trace_on());
  EXPECT_TRUE(testing_support::ListFolder(settings_.SettingsFolder() + "meldo").empty());

  // Once off, it stays off for this sender even when the folder appears.
  ASSERT_TRUE(platform::CreateFolderTree(TraceFolder()));
  ASSERT_EQ(sender_.PostOnce(url, "second", &result_), 200);
  EXPECT_TRUE(testing_support::ListFolder(TraceFolder()).empty());

  testing_support::WriteFile(TraceFolder() + "_SYNC_HTTP_LOG.TXT", "earlier\r\n");
  RequestSender fresh(host_, settings_, httpx::CurlOpener());
  peer.Script(json::array({{{"body", "answer"}}, {{"status", 403}, {"body", "no"}}}));
  ASSERT_EQ(fresh.PostOnce(url, "third", &result_), 200);
  ASSERT_EQ(fresh.PostOnce(url, "", &result_), 403);
  std::string trace = testing_support::ReadFile(TraceFolder() + "_SYNC_HTTP_LOG.TXT");
  ASSERT_TRUE(trace.starts_with("earlier\r\n" + url + "\r\n\r\nthird\r\nHTTP/1.")) << trace;
  // Six characters: the header block's closing CR LF CR LF plus the trace's own CR LF, so the
  // response body starts right after them.
  size_t headers_end = trace.find("\r\n\r\n\r\n");  // the header block, then its own line end
  ASSERT_NE(headers_end, std::string::npos);
  EXPECT_EQ(trace.substr(headers_end + 6), "answer\r\n" + url + "\r\n\r\nno\r\n");
}

// The certificate is self-signed, expired 60 seconds ago and made out to gw.example, yet the POST
// succeeds. The GET, sent with an empty body, rejects it for its unknown issuer.
TEST_F(RequestSenderTest, HttpsPostAcceptsAnyServerCertificateWhileGetChecksItsIssuer) {
  // Self-signed, out of date and made out to another name.
  testing_support::TestCert cert = testing_support::MakeCertificate(
      {.subject = {{"CN", "gw.example"}}, .not_before_offset_s = -7200, .not_after_offset_s = -60});
  testing_support::WriteFile(temp_.path() + "s.crt", cert.cert_pem);
  testing_support::WriteFile(temp_.path() + "s.key", cert.key_pem);
  HttpPeer peer({.tls_cert_path = temp_.path() + "s.crt", .tls_key_path = temp_.path() + "s.key"});
  EXPECT_EQ(sender_.PostOnce(peer.Url("/ag"), "doc", &result_), 200) << peer.Log();
  EXPECT_EQ(result_, "OK");
  EXPECT_EQ(sender_.PostOnce(peer.Url("/ag"), "", &result_), httpx::error::kInvalidCa);
}

// The library road: a server that wants a client certificate, and a certificate store in the
// settings folder.
class TransportLibraryTest : public RequestSenderTest {
 protected:
  // XDG_CONFIG_HOME points at the temp folder during the test, and TearDown unsets it so later
  // tests don't inherit it. The store gets the test CA under Root and a CA-signed client
  // certificate for CN=Hanako under MY. The peer serves a CA-signed certificate for gw and demands
  // client certificates from the same CA.
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", temp_.path().c_str(), 1);
    std::string store = settings_.SettingsFolder() + "Certificates/";
    ASSERT_TRUE(platform::CreateFolderTree(store + "MY/"));
    ASSERT_TRUE(platform::CreateFolderTree(store + "Root/"));
    testing_support::WriteFile(store + "Root/ca.pem", ca_.cert_pem);
    testing_support::TestCert client = testing_support::MakeCertificate(
        {.subject = {{"C", "JP"}, {"O", "Example"}, {"CN", "Hanako"}}, .issuer = &ca_});
    testing_support::WriteFile(store + "MY/hanako.p12",
                               testing_support::ToPkcs12(client, "", true));
    testing_support::TestCert server = testing_support::MakeCertificate(
        {.subject = {{"CN", "gw"}}, .issuer = &ca_, .subject_alt_names = {"DNS:gw"}});
    testing_support::WriteFile(temp_.path() + "server.crt", server.cert_pem);
    testing_support::WriteFile(temp_.path() + "server.key", server.key_pem);
    testing_support::WriteFile(temp_.path() + "ca.crt", ca_.cert_pem);
    peer_.emplace(testing_support::HttpPeerOptions{.tls_cert_path = temp_.path() + "server.crt",
                                                   .tls_key_path = temp_.path() + "server.key",
                                                   .client_ca_path = temp_.path() + "ca.crt"});
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  static bool LibraryLoaded() {
    // With RTLD_NOLOAD, dlopen returns a handle only if the library is already loaded and never
    // loads it; the dlclose drops the reference that successful call added.
    void* handle = dlopen(MELDO_TRANSPORT_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  }

  // Member initialisers run before SetUp, so the CA exists when SetUp signs with it. peer_ is
  // optional because the peer can start only after SetUp writes the files it reads.
  testing_support::TestCert ca_ =
      testing_support::MakeCertificate({.subject = {{"CN", "Test CA"}}, .is_ca = true});
  std::optional<HttpPeer> peer_;
};

// Without a subject, the request takes the curl road and fails for want of a client certificate.
// With hanako set, both rounds succeed and the library is not left loaded after either. Jiro, for
// which the store holds no certificate, ends in a 403.
TEST_F(TransportLibraryTest, ClientCertificateGoesThroughTheLibraryLoadedPerRequest) {
  std::string url = peer_->Url("/ag?page=XmlRpcServer");
  // Without a configured certificate the program's own road meets the demand.
  EXPECT_EQ(sender_.PostOnce(url, "doc", &result_), httpx::error::kClientAuthCertNeeded);

  sender_.set_client_certificate_subject("hanako");
  for (int round = 0; round < 2; ++round) {
    result_ = "stale";
    EXPECT_EQ(sender_.PostOnce(url, "doc", &result_), 200) << peer_->Log();
    EXPECT_EQ(result_, "OK");
    EXPECT_FALSE(LibraryLoaded());
  }
  auto requests = peer_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].client_subject, "C=JP,O=Example,CN=Hanako");
  EXPECT_EQ(requests[0].target, "/ag?page=XmlRpcServer");

  sender_.set_client_certificate_subject("Jiro");
  EXPECT_EQ(sender_.PostOnce(url, "doc", &result_), 403);
}

// While a subject is set, both POST and GET bypass the opener, as the empty log shows. A missing
// library file, or a module lacking the transport functions, gives kLibraryMissing.
TEST_F(TransportLibraryTest, NoRequestTakesTheOwnRoadWhileACertificateIsConfigured) {
  auto log = std::make_shared<testing_support::RequestLog>();
  RequestSender sender(host_, settings_, testing_support::ScriptedOpener(log),
                       MELDO_TRANSPORT_LIBRARY);
  sender.set_client_certificate_subject("hanako");
  EXPECT_EQ(sender.PostOnce(peer_->Url("/"), "doc", &result_), 200);
  EXPECT_EQ(sender.PostOnce(peer_->Url("/"), "", &result_), 200);
  EXPECT_TRUE(log->specs.empty());

  for (const char* path : {"/nonexistent/libmeldnet2.so", MELDO_EMPTY_MODULE}) {
    RequestSender broken(host_, settings_, httpx::CurlOpener(), path);
    broken.set_client_certificate_subject("hanako");
    EXPECT_EQ(broken.PostOnce(peer_->Url("/"), "doc", &result_), kLibraryMissing) << path;
  }
}

// The page parameter follows a new ? or, when the URL already ends in ?, comes straight after it.
TEST(EndpointUrlTest, AddsThePageOnce) {
  EXPECT_EQ(EndpointUrl("http://gw/cgi-bin/ag.cgi"), "http://gw/cgi-bin/ag.cgi?page=XmlRpcServer");
  EXPECT_EQ(EndpointUrl("http://gw/ag.cgi?"), "http://gw/ag.cgi?page=XmlRpcServer");
}

}  // namespace
}  // namespace transport
