/*
 * Sends one POST over the httpx layer and streams the answer back to the caller.
 * DefaultEnvironment joins httpx::CurlOpener with the certificate folders under the roaming
 * settings folder. ObjectPath picks the request target from the URL text. WinIne2 builds the
 * request from the Settings and resends at most once after a certificate or credential refusal. It
 * then hands the body to `append` in pieces and returns a status or an error code.
 */
#include "meldnet2/transfer.h"

#include <sched.h>

#include <optional>

#include "core/app_strings.h"
#include "core/settings_store.h"
#include "core/stored_credentials.h"
#include "platform/cp932.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace meldnet2 {
namespace {

// The https set adds kSecure and the two certificate-check relaxations; the plain set adds kNoUi
// instead. WinIne2 picks one by the URL's scheme.
constexpr unsigned kHttpsFlags = httpx::flag::kReload | httpx::flag::kNoCacheWrite |
                                 httpx::flag::kSecure | httpx::flag::kKeepConnection |
                                 httpx::flag::kNoCookies | httpx::flag::kIgnoreCertDateInvalid |
                                 httpx::flag::kIgnoreCertCnInvalid | httpx::flag::kPragmaNoCache;
constexpr unsigned kHttpFlags = httpx::flag::kReload | httpx::flag::kNoCacheWrite |
                                httpx::flag::kKeepConnection | httpx::flag::kNoCookies |
                                httpx::flag::kNoUi;
// Pins both combined values, so a change to the flag constants in httpx breaks the build rather
// than the requests.
static_assert(kHttpsFlags == 0x84C83100 && kHttpFlags == 0x84480200);

// Size of each body read in WinIne2; the last piece may be shorter.
constexpr size_t kPieceBytes = 1024;

}  // namespace

std::string CertificateStoreFolder() {
  return platform::RoamingAppDataFolder() + std::string(core::kSettingsFolderName) + "/" +
         std::string(core::kCertificateFolderName) + "/";
}

Environment DefaultEnvironment() {
  Environment environment;
  environment.opener = httpx::CurlOpener();
  std::string folder = CertificateStoreFolder();
  // Only the path is captured: the personal store is read each time a certificate is asked for,
  // and only then, whereas the roots below are loaded once, here.
  environment.personal_certificates = [folder] {
    return httpx::LoadPersonalCertificates(folder + "MY/");
  };
  environment.trusted_roots = httpx::LoadTrustedRoots(folder + "Root/");
  return environment;
}

std::string ObjectPath(std::string_view url, const httpx::UrlParts& parts) {
  size_t host = url.find(parts.host);
  size_t slash = host == std::string_view::npos ? host : url.find('/', host + parts.host.size());
  if (slash == std::string_view::npos) return parts.path + parts.extra;
  return std::string(url.substr(slash));
}

int WinIne2(const Settings& settings, std::string_view url, std::string_view body,
            const std::function<void(std::string_view)>& append, const Environment& environment) {
  std::optional<httpx::UrlParts> parts = httpx::SplitUrl(url);
  // A URL that does not split gives 0, not an error code, and nothing is sent.
  if (!parts) return 0;

  httpx::RequestSpec spec;
  spec.agent = kAgent;
  // "DIRECT" in any letter case skips the proxy.
  spec.direct = platform::EqualsIgnoreAsciiCase(settings.proxy_mode, "DIRECT");
  core::Credentials credentials =
      core::DecodeCredentials(settings.stored_user, settings.stored_password);
  // The stored credentials are decoded, then converted from UTF-8 to CP932; the same converted
  // texts go into the spec and into the later SetCredentials.
  std::string user = platform::Utf8ToCp932(credentials.user);
  std::string password = platform::Utf8ToCp932(credentials.password);
  spec.host = parts->host;
  spec.port = parts->port;
  spec.user = user;
  spec.password = password;
  spec.verb = "POST";
  spec.object_path = ObjectPath(url, *parts);
  spec.referrer = std::string(url);
  spec.flags = httpx::IsHttps(*parts) ? kHttpsFlags : kHttpFlags;
  spec.connect_timeout_ms = 10000;
  spec.extra_trusted_pem = environment.trusted_roots;
  std::unique_ptr<httpx::Request> request = environment.opener(spec);

  // kAddIfNew leaves any of these headers the request already carries, while the Accept line below
  // uses kReplace to override whatever Accept it has.
  request->AddHeaders("Host: " + httpx::HostHeaderValue(*parts) +
                          "\r\n"
                          "Accept-Language: ja,en-us;q=0.7,ru;q=0.3\r\n"
                          "x-requested-with: XMLHttpRequest\r\n"
                          "Content-Type: text/xml; charset=Shift_JIS\r\n"
                          "Accept-Encoding: no-gzip, deflate\r\n"
                          "Proxy-Connection: Keep-Alive\r\n"
                          "Cache-Control: no-cache\r\n",
                      httpx::HeaderMode::kAddIfNew);
  request->AddHeaders("Accept: text/javascript, text/html, application/xml, text/xml, */*\r\n",
                      httpx::HeaderMode::kReplace);

  // A client-certificate demand is retried only when a subject is configured and found in the
  // personal store, which is first read at that point.
  int error = request->Send(body);
  if (error == httpx::error::kClientAuthCertNeeded) {
    if (!settings.certificate_subject.empty()) {
      std::optional<httpx::StoredCertificate> chosen = httpx::FindCertificateBySubject(
          environment.personal_certificates(), platform::Cp932ToUtf8(settings.certificate_subject));
      if (chosen) {
        request->SetClientCertificate(chosen->certificate);
        error = request->Send(body);
      }
    }
  } else if (error == httpx::error::kIncorrectUserName ||
             error == httpx::error::kIncorrectPassword) {
    request->SetCredentials(user, password);
    error = request->Send(body);
  }

  // Still refused after the single retry, or with no retry possible: all three codes come back as
  // kRefused (403) rather than the library's own code.
  if (error == httpx::error::kIncorrectUserName || error == httpx::error::kIncorrectPassword ||
      error == httpx::error::kClientAuthCertNeeded) {
    return kRefused;
  }
  if (error == httpx::error::kSecureChannelError) return error;
  // Without an answer there is no status to read: the exchange error stands for it.
  if (error != 0) return error;

  // The status is taken before the body is read, and it is returned only when the body arrives
  // whole.
  int status = request->StatusCode();
  for (;;) {
    std::string piece;
    // A return of 0 from ReadBody ends the loop. Each piece is passed on at once, and sched_yield
    // gives other threads the processor between pieces.
    if (request->ReadBody(kPieceBytes, &piece) == 0) break;
    append(piece);
    sched_yield();
  }
  // A cut answer is not a success: report the broken connection instead.
  if (request->BodyError() != 0) return request->BodyError();
  return status;
}

}  // namespace meldnet2
