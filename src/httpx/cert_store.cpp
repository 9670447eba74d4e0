/*
 * Reads the two certificate folders with OpenSSL and turns each usable file into PEM text.
 * LoadPersonalCertificates walks a folder's names in sorted order, picks FromPem or FromPkcs12 by
 * extension and keeps only files giving both a certificate and a key, each with a subject text
 * from SubjectOf. LoadTrustedRoots re-encodes every PEM certificate it finds. OpenSSL's error
 * queue is cleared after each read, so a failed file leaves nothing for later OpenSSL calls in the
 * process.
 */
#include "httpx/cert_store.h"

#include <dirent.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

#include "platform/files.h"
#include "platform/text.h"

namespace httpx {
namespace {

// Deleters for unique_ptr, so that BIOs, certificates and keys are freed on every return path.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// A read-only BIO over `bytes` without a copy: the bytes must outlive the BIO.
BioPtr MemoryBio(std::string_view bytes) {
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Only ASCII letters change ("CLIENT.PFX" becomes "client.pfx"); bytes of multibyte UTF-8 pass
// through unchanged.
std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower;
}

bool HasExtension(const std::string& name, std::initializer_list<std::string_view> extensions) {
  std::string lower = ToLowerAscii(name);
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](std::string_view extension) { return lower.ends_with(extension); });
}

// Sorted bytewise, so "Z.pem" comes before "a.pem". A folder that cannot be opened yields no
// names, and subfolders are listed like files.
std::vector<std::string> SortedFileNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The PEM bytes belong to the memory BIO and are copied out before it is freed.
std::string CertToPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string KeyToPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

// Only attribute values are kept, not their keys: C=JP, O=Example Corp, CN=client01 gives "JP,
// Example Corp, client01". A value that fails UTF-8 conversion is left out.
std::string SubjectOf(X509* cert) {
  std::string subject;
  const X509_NAME* name = X509_get_subject_name(cert);
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    unsigned char* utf8 = nullptr;
    int length = ASN1_STRING_to_UTF8(&utf8, value);
    if (length < 0) continue;
    if (!subject.empty()) subject += ", ";
    subject.append(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
    OPENSSL_free(utf8);
  }
  return subject;
}

// Each PEM read consumes its BIO and skips blocks of other types, so the key is read from a second
// BIO over the same bytes. That finds the key wherever it sits in the file. The first certificate
// gives the subject, and all certificates, in file order, form cert_pem.
std::optional<StoredCertificate> FromPem(const std::string& bytes) {
  BioPtr cert_bio = MemoryBio(bytes);
  std::vector<X509Ptr> certs;
  while (X509* cert = PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr)) {
    certs.emplace_back(cert);
  }
  BioPtr key_bio = MemoryBio(bytes);
  KeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  if (certs.empty() || !key) return std::nullopt;
  StoredCertificate stored;
  stored.subject = SubjectOf(certs.front().get());
  for (const X509Ptr& cert : certs) stored.certificate.cert_pem += CertToPem(cert.get());
  stored.certificate.key_pem = KeyToPem(key.get());
  return stored;
}

// OpenSSL's legacy provider (older PKCS#12 exports need it) and the default one (loading a
// provider explicitly stops that one from loading by itself), loaded into the process's default
// context on first use and unloaded with this code. The transport library holds a copy of this
// code and is loaded for each request: a copy that left its providers loaded would leave them in
// the program for good.
class LegacyProviders {
 public:
  // True when both are loaded; they stay loaded until this code is unloaded.
  static bool Load() {
    // Constructed on first use, after OpenSSL set up its own exit cleanup, so it is
    // destroyed before that cleanup runs.
    static const LegacyProviders providers;
    return providers.legacy_ != nullptr && providers.default_ != nullptr;
  }

  LegacyProviders(const LegacyProviders&) = delete;
  LegacyProviders& operator=(const LegacyProviders&) = delete;

 private:
  // Either load may fail and leave its pointer null; Load then reports false every time, since the
  // static object is built only once.
  LegacyProviders()
      : legacy_(OSSL_PROVIDER_load(nullptr, "legacy")),
        default_(OSSL_PROVIDER_load(nullptr, "default")) {}
  // Unloaded in the reverse order of loading.
  ~LegacyProviders() {
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
  }

  OSSL_PROVIDER* legacy_;
  OSSL_PROVIDER* default_;
};

bool ParsePkcs12(PKCS12* p12, EVP_PKEY** key, X509** cert, STACK_OF(X509) * *chain) {
  // Files exported without a password carry either an empty one or none at all.
  return PKCS12_parse(p12, "", key, cert, chain) == 1 ||
         PKCS12_parse(p12, nullptr, key, cert, chain) == 1;
}

// Only when the first parse fails are the providers loaded and the parse tried again. The leaf
// certificate comes first in cert_pem, then the chain in stack order. A file with no key or no
// leaf gives nothing.
std::optional<StoredCertificate> FromPkcs12(const std::string& bytes) {
  BioPtr bio = MemoryBio(bytes);
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(bio.get(), nullptr),
                                                      &PKCS12_free);
  if (!p12) return std::nullopt;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  bool parsed = ParsePkcs12(p12.get(), &key, &cert, &chain);
  if (!parsed) {
    // Older exports use algorithms that only OpenSSL's legacy provider still offers.
    if (LegacyProviders::Load()) parsed = ParsePkcs12(p12.get(), &key, &cert, &chain);
  }
  std::optional<StoredCertificate> stored;
  if (parsed && cert != nullptr && key != nullptr) {
    stored.emplace();
    stored->subject = SubjectOf(cert);
    stored->certificate.cert_pem = CertToPem(cert);
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
      stored->certificate.cert_pem += CertToPem(sk_X509_value(chain, i));
    }
    stored->certificate.key_pem = KeyToPem(key);
  }
  // Freed on every path; each free function accepts null when parsing set nothing.
  EVP_PKEY_free(key);
  X509_free(cert);
  sk_X509_pop_free(chain, X509_free);
  return stored;
}

}  // namespace

// "certs" becomes "certs/", and "certs/" stays as it is. An empty folder name stays empty, which
// opendir cannot open, so it yields no certificates.
std::vector<StoredCertificate> LoadPersonalCertificates(const std::string& folder) {
  std::vector<StoredCertificate> certificates;
  std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : SortedFileNames(prefix)) {
    bool pem = HasExtension(name, {".pem", ".crt", ".cer"});
    bool p12 = HasExtension(name, {".p12", ".pfx"});
    if (!pem && !p12) continue;
    std::optional<std::string> bytes = platform::ReadWholeFile(prefix + name);
    if (!bytes) continue;
    // No name matches both extension lists, so `pem` alone picks the reader.
    std::optional<StoredCertificate> stored = pem ? FromPem(*bytes) : FromPkcs12(*bytes);
    ERR_clear_error();
    if (!stored) continue;
    stored->file = prefix + name;
    certificates.push_back(std::move(*stored));
  }
  return certificates;
}

// Returns a copy of the first match in list order: "example" matches the subject "JP, Example
// Corp".
std::optional<StoredCertificate> FindCertificateBySubject(
    const std::vector<StoredCertificate>& certificates, std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string wanted = ToLowerAscii(text);
  for (const StoredCertificate& stored : certificates) {
    if (ToLowerAscii(stored.subject).find(wanted) != std::string::npos) return stored;
  }
  return std::nullopt;
}

// Keys and other non-certificate blocks in these files are dropped, since only certificates are
// re-encoded. A file without any certificate adds nothing.
std::string LoadTrustedRoots(const std::string& folder) {
  std::string roots;
  std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : SortedFileNames(prefix)) {
    if (!HasExtension(name, {".pem", ".crt", ".cer"})) continue;
    std::optional<std::string> bytes = platform::ReadWholeFile(prefix + name);
    if (!bytes) continue;
    BioPtr bio = MemoryBio(*bytes);
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
      roots += CertToPem(cert);
      X509_free(cert);
    }
    ERR_clear_error();
  }
  return roots;
}

// Later certificates in `cert_pem` are ignored; the error queue is cleared whether or not the read
// succeeded.
std::string SimpleSubject(std::string_view cert_pem) {
  BioPtr bio = MemoryBio(cert_pem);
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();
  return cert ? SubjectOf(cert.get()) : std::string();
}

}  // namespace httpx
