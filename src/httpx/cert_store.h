// The user's certificate store: a folder of personal client certificates with their keys,
// and a folder of root certificates trusted besides the system's own.
//
// A personal certificate is a PEM file (".pem", ".crt", ".cer": the certificate, any chain
// certificates and the private key, unencrypted) or a PKCS#12 file (".p12", ".pfx", with an
// empty password). Files are taken in the order of their names; a file without both a
// certificate and a key is skipped. Root certificates are PEM files in the roots folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "httpx/httpx.h"

namespace httpx {

struct StoredCertificate {
  std::string subject;  // the simple form: attribute values in encoded order, joined by ", "
  ClientCertificate certificate;
  std::string file;
};

// The personal certificates of `folder` (a missing folder holds none).
std::vector<StoredCertificate> LoadPersonalCertificates(const std::string& folder);

// The first certificate whose subject contains `text` (ASCII letters compared without case),
// nothing when `text` is empty or none matches.
std::optional<StoredCertificate> FindCertificateBySubject(
    const std::vector<StoredCertificate>& certificates, std::string_view text);

// Every certificate of the PEM files in `folder`, concatenated as PEM.
std::string LoadTrustedRoots(const std::string& folder);

// The simple subject text of the first certificate in `cert_pem`; empty when there is none.
std::string SimpleSubject(std::string_view cert_pem);

}  // namespace httpx
