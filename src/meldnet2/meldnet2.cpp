// The C interface of the transport library. Its only state is the four settings texts.
#include "meldnet2/meldnet2.h"

#include <string>
#include <vector>

#include "meldnet2/certificate_dialog.h"
#include "meldnet2/transfer.h"
#include "platform/cp932.h"

// Marks the three C entry points as exported from the shared object.
#define MELDNET2_EXPORT __attribute__((visibility("default")))

namespace {

// A function-local static, created on first use, that holds what the last HTTP_SetParam stored
// until the library is unloaded; HTTP_WinIne2 reads it.
meldnet2::Settings& LibrarySettings() {
  static meldnet2::Settings settings;
  return settings;
}

// A null pointer counts as an empty text; constructing a std::string from null would be undefined.
std::string Text(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

extern "C" {

MELDNET2_EXPORT void HTTP_SetParam(const char* proxy_mode, const char* user, const char* password,
                                   const char* certificate_subject) {
  // All four settings are replaced together; the braces fill Settings' members in declaration
  // order.
  LibrarySettings() = {Text(proxy_mode), Text(user), Text(password), Text(certificate_subject)};
}

MELDNET2_EXPORT int32_t HTTP_WinIne2(const char* url, const char* body, MeldnetText* result) {
  // Without a result or an append function the body pieces are dropped, but the exchange still
  // runs and its status is still returned.
  auto append = [result](std::string_view piece) {
    if (result != nullptr && result->append != nullptr) {
      result->append(result->owner, piece.data(), piece.size());
    }
  };
  return meldnet2::WinIne2(LibrarySettings(), Text(url), Text(body), append,
                           meldnet2::DefaultEnvironment());
}

MELDNET2_EXPORT int32_t HTTP_CryptUIDlgSelect(MeldnetText* result) {
  std::vector<httpx::StoredCertificate> certificates =
      httpx::LoadPersonalCertificates(meldnet2::CertificateStoreFolder() + "MY/");
  // With no stored certificates no dialog is shown, and `result` is left as it is.
  if (certificates.empty()) return 0;
  std::vector<std::string> subjects;
  for (const httpx::StoredCertificate& certificate : certificates) {
    subjects.push_back(certificate.subject);
  }
  int chosen = meldnet2::ChooseCertificate(subjects, meldnet2::kDialogTitle, meldnet2::kDialogText);
  // Covers -1 from a cancel or a missing window system, and any row outside the list.
  if (chosen < 0 || static_cast<size_t>(chosen) >= subjects.size()) return 0;
  // The C interface passes 8-bit CP932 texts, so the UTF-8 subject is converted first.
  std::string subject = platform::Utf8ToCp932(subjects[static_cast<size_t>(chosen)]);
  // The size check counts bytes. When it is over the limit, the new length is what
  // Cp932PrefixLength gives for the limit, not the limit itself.
  if (subject.size() > meldnet2::kMaxSubjectChars) {
    subject.resize(platform::Cp932PrefixLength(subject, meldnet2::kMaxSubjectChars));
  }
  // The function returns 1 even when there is no result to assign to.
  if (result != nullptr && result->assign != nullptr) {
    result->assign(result->owner, subject.data(), subject.size());
  }
  return 1;
}

}  // extern "C"
