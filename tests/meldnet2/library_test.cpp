// The transport library through its C interface, loaded as the program loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/provider.h>
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QListWidget>
#include <QTimer>
#include <algorithm>

#include "core/scramble.h"
#include "meldnet2/certificate_dialog.h"
#include "meldnet2/meldnet2.h"
#include "mock/temp_folder.h"
#include "platform/cp932.h"
#include "platform/folders.h"
#include "transport/test_peers.h"

namespace meldnet2 {
namespace {

using testing_support::MakeCertificate;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Credentials reach HTTP_SetParam in scrambled form. value() assumes that Scramble succeeds for
// these inputs.
std::string Stored(std::string_view plain) { return core::Scramble(plain).value(); }

// Append and Assign are the callbacks MeldnetText carries. Each one treats owner as the
// std::string given as the first member. Results in these tests grow after a send (Append) but are
// replaced after a dialog choice (Assign).
void Append(void* owner, const char* bytes, size_t size) {
  static_cast<std::string*>(owner)->append(bytes, size);
}
void Assign(void* owner, const char* bytes, size_t size) {
  static_cast<std::string*>(owner)->assign(bytes, size);
}

// Each test points XDG_CONFIG_HOME at its own temporary folder before loading. Certificates
// written under StoreFolder are therefore the only ones the library can find, and no state carries
// over between tests.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", temp_.path().c_str(), 1);
    Load();
  }
  void TearDown() override {
    // handle_ may already be null here, because Unload clears it and a failed reload leaves it
    // null.
    if (handle_ != nullptr) dlclose(handle_);
    unsetenv("XDG_CONFIG_HOME");
  }
  void Load() {
    // RTLD_NOW resolves every symbol at open, so a broken library fails here rather than mid-test.
    // RTLD_LOCAL keeps its symbols out of the global scope, just as the program loads it.
    handle_ = dlopen(MELDO_TRANSPORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    set_param_ = reinterpret_cast<HTTP_SetParam_Function>(dlsym(handle_, "HTTP_SetParam"));
    send_ = reinterpret_cast<HTTP_WinIne2_Function>(dlsym(handle_, "HTTP_WinIne2"));
    select_ =
        reinterpret_cast<HTTP_CryptUIDlgSelect_Function>(dlsym(handle_, "HTTP_CryptUIDlgSelect"));
    // All three entry points must resolve; otherwise the calls below would jump through null
    // pointers.
    ASSERT_TRUE(set_param_ && send_ && select_);
  }
  // dlclose must report success. A dlopen with RTLD_NOLOAD then returns null only if the library
  // is no longer resident, which proves that this close really unloaded it.
  void Unload() {
    ASSERT_EQ(dlclose(handle_), 0) << dlerror();
    handle_ = nullptr;
    // Really gone, so anything still loaded afterwards was left behind.
    ASSERT_EQ(dlopen(MELDO_TRANSPORT_LIBRARY, RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  // This is the personal certificate store inside the temporary config folder. It must exist as a
  // folder tree before files are written into it.
  std::string StoreFolder() const {
    return temp_.path() + "Orvane Sync for サイボウズ Office 7/Certificates/MY/";
  }
  // Two certificates are written in different formats: a PEM file holding certificate and key
  // together, and a PKCS#12 file with an empty password. The dialog test expects Taro listed
  // before Hanako.
  void AddCertificates() {
    ASSERT_TRUE(platform::CreateFolderTree(StoreFolder()));
    auto taro = MakeCertificate({.subject = {{"C", "JP"}, {"CN", "Taro"}}});
    auto hanako = MakeCertificate({.subject = {{"C", "JP"}, {"O", "営業部"}, {"CN", "Hanako"}}});
    WriteFile(StoreFolder() + "a-taro.pem", taro.cert_pem + taro.key_pem);
    WriteFile(StoreFolder() + "b-hanako.pfx", testing_support::ToPkcs12(hanako, "", false));
  }

  TempFolder temp_;
  void* handle_ = nullptr;
  HTTP_SetParam_Function set_param_ = nullptr;
  HTTP_WinIne2_Function send_ = nullptr;
  HTTP_CryptUIDlgSelect_Function select_ = nullptr;
};

// Runs nm on the library's dynamic symbol table and keeps only defined symbols of type T. The
// sorted names must be exactly the three C entry points, so any other global function leaking out
// of the library fails the test.
TEST(LibraryExportsTest, ExportsOnlyItsThreeFunctions) {
  FILE* pipe = popen("nm -D --defined-only '" MELDO_TRANSPORT_LIBRARY "'", "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> functions;
  char line[4096];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text = line;
    size_t type = text.find(" T ");
    if (type != std::string::npos)
      functions.push_back(text.substr(type + 3, text.find('\n') - type - 3));
  }
  // A non-zero status means nm failed or could not read the library, so an empty list would prove
  // nothing.
  ASSERT_EQ(pclose(pipe), 0);
  std::sort(functions.begin(), functions.end());
  EXPECT_EQ(functions,
            (std::vector<std::string>{"HTTP_CryptUIDlgSelect", "HTTP_SetParam", "HTTP_WinIne2"}));
}

// The peer answers first with a 200 "answer" and then with a 404 "gone". Each body is appended to
// the caller's existing text. An unsplittable URL returns 0 without reaching the peer, which is
// why only three requests arrive. A null text still sends and returns the status.
TEST_F(LibraryTest, SendsAndAppendsTheAnswerToTheCallersText) {
  testing_support::HttpPeer peer;
  peer.Script({{{"body", "answer"}}, {{"status", 404}, {"body", "gone"}}});
  // Arguments are the proxy mode, the scrambled user, the scrambled password and an empty last
  // value.
  set_param_("direct", Stored("Rr1=taro").c_str(), Stored("Vs2=secret").c_str(), "");
  std::string result = "kept:";
  MeldnetText text{&result, &Append, &Assign};
  std::string url = peer.Url("/ag.cgi?page=XmlRpcServer");
  EXPECT_EQ(send_(url.c_str(), "<doc/>", &text), 200);
  EXPECT_EQ(result, "kept:answer");
  EXPECT_EQ(send_(url.c_str(), nullptr, &text), 404);
  EXPECT_EQ(result, "kept:answergone");
  EXPECT_EQ(send_("no url", "<doc/>", &text), 0);
  EXPECT_EQ(send_(url.c_str(), "<doc/>", nullptr), 200);  // nowhere to put it: dropped

  auto requests = peer.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/ag.cgi?page=XmlRpcServer");
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_FALSE(requests[0].Header("Authorization"));  // the server asked for none
  EXPECT_EQ(requests[0].Header("Accept"),
            "text/javascript, text/html, application/xml, text/xml, */*");
  // This is the length of "<doc/>". The sending side adds no Expect header.
  EXPECT_EQ(requests[0].Header("Content-Length"), "6");
  EXPECT_FALSE(requests[0].Header("Expect"));
}

// Each scheme gets a fresh peer that demands that scheme. The first request goes out without
// credentials, the peer's challenge follows, and the retry must carry an Authorization header that
// starts with the scheme's name.
TEST_F(LibraryTest, CredentialsAnswerTheChallengeInTheSchemeItNames) {
  for (const char* scheme : {"Basic", "Digest"}) {
    SCOPED_TRACE(scheme);
    testing_support::HttpPeer peer;
    peer.RequireAuthentication({scheme, "Office", "taro", "secret"});
    peer.Script({{{"body", "welcome"}}});
    set_param_("DIRECT", Stored("Rr1=taro").c_str(), Stored("Vs2=secret").c_str(), "");
    std::string result;
    MeldnetText text{&result, &Append, &Assign};
    EXPECT_EQ(send_(peer.Url("/ag.cgi?page=XmlRpcServer").c_str(), "<doc/>", &text), 200);
    EXPECT_EQ(result, "welcome");
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].Header("Authorization"));
    EXPECT_TRUE(requests[1].Header("Authorization").value_or("").starts_with(scheme));
    EXPECT_EQ(requests[1].authenticated, true);
  }
}

// The third ToPkcs12 argument produces the old file format that needs OpenSSL's legacy provider.
// Three load and unload rounds check two things: reading the file makes the provider available,
// and unloading the library takes it away again each time, with no count left over.
TEST_F(LibraryTest, ProvidersLoadedForOldCertificateFilesGoWithTheLibrary) {
  ASSERT_TRUE(platform::CreateFolderTree(StoreFolder()));
  auto taro = MakeCertificate({.subject = {{"CN", "Taro"}}});
  WriteFile(StoreFolder() + "taro.p12", testing_support::ToPkcs12(taro, "", true));
  // This precondition keeps the later check meaningful: the provider must not already be loaded by
  // the test process itself.
  ASSERT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string result;
    MeldnetText text{&result, &Append, &Assign};
    // The result is 0 because no QApplication exists, even though the store was read.
    EXPECT_EQ(select_(&text), 0);  // reads the store; no window system to choose in
    // The old file needed the legacy provider ...
    EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "legacy"));
    Unload();
    // ... which left with the library, however often it comes and goes.
    EXPECT_FALSE(OSSL_PROVIDER_available(nullptr, "legacy"));
    Load();
  }
  // What the program had loaded itself stays.
  EXPECT_TRUE(OSSL_PROVIDER_available(nullptr, "default"));
}

// Both calls return 0 and leave the text untouched: the first because the store is empty, the
// second because there is no application to show a dialog in.
TEST_F(LibraryTest, SelectionWithoutWindowSystemOrCertificatesChoosesNothing) {
  std::string result = "unchanged";
  MeldnetText text{&result, &Append, &Assign};
  EXPECT_EQ(select_(&text), 0);  // no certificates
  AddCertificates();
  EXPECT_EQ(select_(&text), 0);  // no application to show the dialog in
  EXPECT_EQ(result, "unchanged");
}

// The offscreen platform lets a QApplication exist without a display. Each answer schedules a
// zero-delay timer that runs once the dialog's modal loop is spinning. It records the title and
// the listed subjects, selects a row, then accepts or rejects.
TEST_F(LibraryTest, SelectionDialogListsTheSubjectsAndReturnsTheChosenOne) {
  AddCertificates();
  int argc = 1;
  char name[] = "library_test";
  char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);

  std::string result = "unchanged";
  MeldnetText text{&result, &Append, &Assign};
  QStringList shown;
  QString title;
  auto answer = [&](int row, bool accept) {
    // row and accept are copied because the timer fires after answer has returned. title and shown
    // are captured by reference so the test can read them afterwards.
    QTimer::singleShot(0, [&, row, accept] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      auto* list = dialog->findChild<QListWidget*>(kListObjectName);
      ASSERT_NE(list, nullptr);
      shown.clear();
      for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
      list->setCurrentRow(row);
      QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject");
    });
  };
  // Rejecting gives 0 and leaves the text alone. Accepting row 1 gives 1 and replaces the text
  // with Hanako's subject in CP932. Subjects are joined with ", " in the certificate's own
  // attribute order.
  answer(1, false);
  EXPECT_EQ(select_(&text), 0);
  EXPECT_EQ(result, "unchanged");
  answer(1, true);
  EXPECT_EQ(select_(&text), 1);
  EXPECT_EQ(result, platform::Utf8ToCp932("JP, 営業部, Hanako"));
  EXPECT_EQ(title, QString::fromUtf8("クライアント証明書"));
  EXPECT_EQ(shown, (QStringList{"JP, Taro", QString::fromUtf8("JP, 営業部, Hanako")}));
}

}  // namespace
}  // namespace meldnet2
