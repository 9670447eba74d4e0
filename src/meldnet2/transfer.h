// The work behind the transport library's exports, apart from the C interface so that tests
// can run it with scripted requests and certificate stores.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "httpx/cert_store.h"
#include "httpx/httpx.h"
#include "httpx/url.h"

namespace meldnet2 {

inline constexpr std::string_view kAgent = "OrvaneSync/1.0";
inline constexpr std::string_view kDialogTitle = "クライアント証明書";
inline constexpr std::string_view kDialogText =
    "サイボウズ Office に接続する時に使用する証明書を選択してください。";
// The longest subject text handed back by the selection.
inline constexpr size_t kMaxSubjectChars = 2000;
// Status for a refused credential or certificate exchange.
inline constexpr int kRefused = 403;

// The four settings texts of HTTP_SetParam, as given (8-bit).
struct Settings {
  std::string proxy_mode;
  std::string stored_user;
  std::string stored_password;
  std::string certificate_subject;
};

// What a transfer reaches outside itself.
struct Environment {
  httpx::RequestOpener opener;
  std::function<std::vector<httpx::StoredCertificate>()> personal_certificates;
  std::string trusted_roots;  // PEM, trusted besides the system's roots
};

// The user's certificate store folder: "Certificates/" in the settings folder.
std::string CertificateStoreFolder();
// The store as the library uses it.
Environment DefaultEnvironment();

// The object path of a request: the URL text from the first "/" after the host name, so
// path and query stay as written; else the split path and extra information.
std::string ObjectPath(std::string_view url, const httpx::UrlParts& parts);

// Sends `body` by POST to `url`, handing each piece of the answer's body to `append`; returns
// the status as HTTP_WinIne2 does.
int WinIne2(const Settings& settings, std::string_view url, std::string_view body,
            const std::function<void(std::string_view)>& append, const Environment& environment);

}  // namespace meldnet2
