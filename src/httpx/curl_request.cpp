// Requests on libcurl's multi interface: the transfer runs in a loop that waits on the
// sockets for at most 10 ms at a time and calls the pump in between, so the one UI thread
// stays responsive. The whole answer is kept in memory; ReadBody hands it out in pieces.
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "httpx/httpx.h"
#include "httpx/url.h"
#include "platform/text.h"

namespace httpx {
namespace {

// An answer larger than this is refused rather than exhausting memory.
constexpr size_t kMaxBodyBytes = size_t{512} << 20;
// How much one read from the connection may take.
constexpr long kReceiveBufferBytes = 256 * 1024;
// TLS alert numbers.
constexpr int kAlertHandshakeFailure = 40;
constexpr int kAlertCertificateRequired = 116;

// Room for a large answer is filled once, front to back: in large pages it takes a few
// hundred times fewer page faults.
void AskForLargePages(char* begin, size_t size) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + size) & ~(kLargePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void InitCurlOnce() {
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == 0; }();
  (void)initialised;
}

std::string_view HeaderName(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return platform::TrimBlanks(line.substr(0, colon));
}

// What the TLS layer saw during one exchange, filled in by the OpenSSL callbacks.
struct TlsNotes {
  bool certificate_requested = false;  // the server asked and we had none to give
  int alert_received = 0;              // the last fatal alert the server sent
};

class CurlRequest : public Request {
 public:
  explicit CurlRequest(RequestSpec spec) : spec_(std::move(spec)) {
    user_ = spec_.user;
    password_ = spec_.password;
  }

  void AddHeaders(std::string_view lines, HeaderMode mode) override {
    while (!lines.empty()) {
      size_t end = lines.find('\n');
      std::string_view line = lines.substr(0, end);
      lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
      std::string_view name = HeaderName(line);
      if (name.empty()) continue;
      auto same = std::find_if(headers_.begin(), headers_.end(), [&](const std::string& held) {
        return platform::EqualsIgnoreAsciiCase(HeaderName(held), name);
      });
      if (same == headers_.end()) {
        headers_.emplace_back(line);
      } else if (mode == HeaderMode::kReplace) {
        *same = std::string(line);
      }
    }
  }

  void SetCredentials(std::string user, std::string password) override {
    user_ = std::move(user);
    password_ = std::move(password);
  }

  void SetClientCertificate(ClientCertificate certificate) override {
    certificate_ = std::move(certificate);
  }

  void IgnoreUnknownAuthority() override { ignore_unknown_ca_ = true; }

  int Send(std::string_view body) override {
    int result = Exchange(body, CURLAUTH_ANY);
    // Negotiate is preferred when offered, but without a Kerberos ticket it fails and curl
    // gives up: a server that also offers NTLM or Basic is asked once more without it.
    if (result == 0 && status_ == 401 && !user_.empty() &&
        (schemes_offered_ & CURLAUTH_NEGOTIATE) != 0 &&
        (schemes_offered_ & ~CURLAUTH_NEGOTIATE) != 0) {
      result = Exchange(body, CURLAUTH_ANY & ~CURLAUTH_NEGOTIATE);
    }
    return result;
  }

  int StatusCode() const override { return status_; }
  std::string RawHeaders() const override { return raw_headers_; }

  size_t ReadBody(size_t max, std::string* out) override {
    size_t count = std::min(max, body_.size() - read_offset_);
    out->append(body_, read_offset_, count);
    read_offset_ += count;
    return count;
  }

  size_t UnreadBodyBytes() const override { return body_.size() - read_offset_; }

  bool TakeBody(std::string* out) override {
    if (read_offset_ != 0) return false;
    out->swap(body_);
    body_.clear();
    return true;
  }

  int BodyError() const override { return body_error_; }

 private:
  // One exchange with the given authentication schemes allowed; Send's result.
  int Exchange(std::string_view body, unsigned long auth_schemes) {
    InitCurlOnce();
    raw_headers_.clear();
    body_.clear();
    read_offset_ = 0;
    status_ = 0;
    body_error_ = 0;
    headers_complete_ = false;
    too_large_ = false;
    tls_ = TlsNotes{};

    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* header_list = nullptr;
    if (easy == nullptr || multi == nullptr) {
      if (easy != nullptr) curl_easy_cleanup(easy);
      if (multi != nullptr) curl_multi_cleanup(multi);
      return error::kOutOfResources;
    }
    header_list = BuildHeaderList();
    Configure(easy, body, header_list, auth_schemes);

    curl_multi_add_handle(multi, easy);
    using Clock = std::chrono::steady_clock;
    const auto idle_limit = std::chrono::milliseconds(spec_.idle_timeout_ms);
    auto last_moved = Clock::now();
    curl_off_t bytes_moved = 0;
    bool cancelled = false;
    bool idle_too_long = false;
    int running = 1;
    while (running > 0) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (running == 0) break;
      // Looked at right after curl has read what came in, so that an answer that arrived while
      // the pump took long (a question to the user) counts as the server's word.
      if (curl_off_t moved = BytesMoved(easy); moved != bytes_moved) {
        bytes_moved = moved;
        last_moved = Clock::now();
      } else if (Clock::now() - last_moved >= idle_limit) {
        idle_too_long = true;
        break;
      }
      curl_multi_poll(multi, nullptr, 0, 10, nullptr);
      if (spec_.pump && spec_.pump()) {
        cancelled = true;
        break;
      }
    }
    CURLcode result = idle_too_long ? CURLE_OPERATION_TIMEDOUT : CURLE_RECV_ERROR;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    long verify_result = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify_result);
    long offered = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTPAUTH_AVAIL, &offered);
    schemes_offered_ = static_cast<unsigned long>(offered);
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    curl_slist_free_all(header_list);

    if (cancelled) {
      // Whatever had arrived is dropped: the caller asked for no answer.
      raw_headers_.clear();
      body_.clear();
      status_ = 0;
      return error::kOperationCancelled;
    }
    if (result == CURLE_OK) return 0;
    int number = ErrorNumber(result, verify_result);
    if (headers_complete_ && status_ > 0) {
      body_error_ = number;
      return 0;
    }
    raw_headers_.clear();
    body_.clear();
    status_ = 0;
    return number;
  }

  // Bytes sent and received so far, headers included; a change shows the exchange is alive.
  static curl_off_t BytesMoved(CURL* easy) {
    curl_off_t sent = 0;
    curl_off_t received = 0;
    long header_bytes = 0;
    curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &header_bytes);
    return sent + received + header_bytes;
  }

  curl_slist* BuildHeaderList() const {
    curl_slist* list = nullptr;
    bool has_accept = false;
    bool has_content_type = false;
    for (const std::string& line : headers_) {
      std::string_view name = HeaderName(line);
      // curl writes the length of the body it sends; a second one would break the exchange.
      if (platform::EqualsIgnoreAsciiCase(name, "Content-Length")) continue;
      if (platform::EqualsIgnoreAsciiCase(name, "Accept")) has_accept = true;
      if (platform::EqualsIgnoreAsciiCase(name, "Content-Type")) has_content_type = true;
      list = curl_slist_append(list, line.c_str());
    }
    // curl's own defaults would add headers nobody asked for.
    if (!has_accept) list = curl_slist_append(list, "Accept:");
    if (!has_content_type) list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    return list;
  }

  void Configure(CURL* easy, std::string_view body, curl_slist* header_list,
                 unsigned long auth_schemes) {
    bool secure = (spec_.flags & flag::kSecure) != 0;
    std::string host = BracketedHost(spec_.host);
    std::string path = spec_.object_path;
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    url_ = std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(spec_.port) +
           path;

    curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, spec_.agent.c_str());
    if (!spec_.referrer.empty()) curl_easy_setopt(easy, CURLOPT_REFERER, spec_.referrer.c_str());
    if (spec_.direct) curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(spec_.connect_timeout_ms));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
    if (!user_.empty()) {
      // Credentials answer the scheme the server's challenge names (Basic, Digest, NTLM,
      // Negotiate), and nothing goes before a challenge: a password is never sent in clear to
      // a server that asked for another scheme or for none.
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(auth_schemes));
      curl_easy_setopt(easy, CURLOPT_USERNAME, user_.c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, password_.c_str());
    }

    if (platform::EqualsIgnoreAsciiCase(spec_.verb, "POST")) {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    } else if (platform::EqualsIgnoreAsciiCase(spec_.verb, "GET") || spec_.verb.empty()) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, spec_.verb.c_str());
    }

    // Large answers arrive in fewer, larger reads.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);

    if (secure) {
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, ignore_unknown_ca_ ? 0L : 1L);
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST,
                       (spec_.flags & flag::kIgnoreCertCnInvalid) != 0 ? 0L : 2L);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlRequest::OnSslContext);
      curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    }
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self_pointer) {
    auto* self = static_cast<CurlRequest*>(self_pointer);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      // A new answer begins (after an interim one): only the last one counts.
      self->raw_headers_.clear();
      self->headers_complete_ = false;
      self->status_ = ParseStatus(line);
    }
    self->raw_headers_.append(line);
    if (line == "\r\n" || line == "\n") self->headers_complete_ = self->status_ >= 200;
    // Room for the whole body at once: a large answer is not copied over and over as it grows.
    constexpr std::string_view kLength = "content-length:";
    if (line.size() > kLength.size() &&
        platform::EqualsIgnoreAsciiCase(line.substr(0, kLength.size()), kLength)) {
      size_t length = static_cast<size_t>(platform::LeadingInt(line.substr(kLength.size())));
      if (length > 0 && length <= kMaxBodyBytes) {
        self->body_.reserve(length);
        AskForLargePages(self->body_.data(), self->body_.capacity());
      }
    }
    return size * count;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self_pointer) {
    auto* self = static_cast<CurlRequest*>(self_pointer);
    size_t bytes = size * count;
    if (self->body_.size() + bytes > kMaxBodyBytes) {
      self->too_large_ = true;
      return 0;  // makes curl stop with a write error
    }
    self->body_.append(data, bytes);
    return bytes;
  }

  static int ParseStatus(std::string_view line) {
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return 0;
    int status = 0;
    size_t i = blank + 1;
    for (int digits = 0; digits < 3 && i < line.size(); ++digits, ++i) {
      if (line[i] < '0' || line[i] > '9') return 0;
      status = status * 10 + (line[i] - '0');
    }
    return status;
  }

  static int OnClientCertificateRequest(SSL* ssl, X509**, EVP_PKEY**) {
    auto* self = static_cast<CurlRequest*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (self != nullptr) self->tls_.certificate_requested = true;
    return 0;  // nothing to present
  }

  static void OnTlsInfo(const SSL* ssl, int where, int value) {
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT) return;
    if (SSL_alert_type_string(value)[0] != 'F') return;  // warnings are not failures
    auto* self = static_cast<CurlRequest*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (self != nullptr) self->tls_.alert_received = value & 0xFF;
  }

  static CURLcode OnSslContext(CURL*, void* context_pointer, void* self_pointer) {
    auto* self = static_cast<CurlRequest*>(self_pointer);
    auto* context = static_cast<SSL_CTX*>(context_pointer);
    SSL_CTX_set_app_data(context, self);
    SSL_CTX_set_info_callback(context, &CurlRequest::OnTlsInfo);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    if ((self->spec_.flags & flag::kIgnoreCertDateInvalid) != 0) {
      X509_STORE_set_flags(store, X509_V_FLAG_NO_CHECK_TIME);
    }
    if (!self->spec_.extra_trusted_pem.empty()) {
      BIO* bio = BIO_new_mem_buf(self->spec_.extra_trusted_pem.data(),
                                 static_cast<int>(self->spec_.extra_trusted_pem.size()));
      while (X509* root = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, root);
        X509_free(root);
      }
      BIO_free(bio);
      ERR_clear_error();
    }
    if (self->certificate_.cert_pem.empty()) {
      SSL_CTX_set_client_cert_cb(context, &CurlRequest::OnClientCertificateRequest);
      return CURLE_OK;
    }
    return UseCertificate(context, self->certificate_) ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
  }

  static bool UseCertificate(SSL_CTX* context, const ClientCertificate& certificate) {
    bool ok = false;
    BIO* cert_bio =
        BIO_new_mem_buf(certificate.cert_pem.data(), static_cast<int>(certificate.cert_pem.size()));
    BIO* key_bio =
        BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size()));
    X509* leaf = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    if (leaf != nullptr && key != nullptr && SSL_CTX_use_certificate(context, leaf) == 1 &&
        SSL_CTX_use_PrivateKey(context, key) == 1) {
      ok = true;
      while (X509* chain = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr)) {
        SSL_CTX_add0_chain_cert(context, chain);  // the context owns it now
      }
    }
    X509_free(leaf);
    EVP_PKEY_free(key);
    BIO_free(cert_bio);
    BIO_free(key_bio);
    ERR_clear_error();
    return ok;
  }

  int ErrorNumber(CURLcode result, long verify_result) const {
    bool refused_for_certificate =
        tls_.alert_received == kAlertCertificateRequired ||
        (tls_.certificate_requested &&
         (tls_.alert_received == kAlertHandshakeFailure || result == CURLE_SSL_CONNECT_ERROR ||
          result == CURLE_RECV_ERROR));
    switch (result) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
        return error::kNameNotResolved;
      case CURLE_COULDNT_CONNECT:
        return error::kCannotConnect;
      case CURLE_OPERATION_TIMEDOUT:
        return error::kTimeout;
      case CURLE_URL_MALFORMAT:
        return error::kInvalidUrl;
      case CURLE_WEIRD_SERVER_REPLY:
      case CURLE_GOT_NOTHING:
      case CURLE_UNSUPPORTED_PROTOCOL:
        return error::kInvalidServerResponse;
      case CURLE_PARTIAL_FILE:
        return error::kConnectionAborted;
      case CURLE_WRITE_ERROR:
      case CURLE_OUT_OF_MEMORY:
        return too_large_ ? error::kOutOfResources : error::kConnectionAborted;
      case CURLE_PEER_FAILED_VERIFICATION:
        if (verify_result == X509_V_ERR_CERT_HAS_EXPIRED ||
            verify_result == X509_V_ERR_CERT_NOT_YET_VALID) {
          return error::kSecCertDateInvalid;
        }
        // The chain was fine and curl's own name check failed (it leaves "unspecified").
        if (verify_result == X509_V_OK || verify_result == X509_V_ERR_UNSPECIFIED ||
            verify_result == X509_V_ERR_HOSTNAME_MISMATCH ||
            verify_result == X509_V_ERR_IP_ADDRESS_MISMATCH) {
          return error::kSecCertCnInvalid;
        }
        return error::kInvalidCa;
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_ENGINE_NOTFOUND:
      case CURLE_SSL_ENGINE_SETFAILED:
        return refused_for_certificate ? error::kClientAuthCertNeeded : error::kSecureChannelError;
      case CURLE_RECV_ERROR:
      case CURLE_SEND_ERROR:
        if (refused_for_certificate) return error::kClientAuthCertNeeded;
        if (tls_.alert_received != 0) return error::kSecureChannelError;
        return error::kConnectionReset;
      default:
        return error::kConnectionAborted;
    }
  }

  RequestSpec spec_;
  std::string user_;
  std::string password_;
  std::vector<std::string> headers_;
  ClientCertificate certificate_;
  bool ignore_unknown_ca_ = false;

  std::string url_;
  std::string raw_headers_;
  std::string body_;
  size_t read_offset_ = 0;
  int status_ = 0;
  int body_error_ = 0;
  bool headers_complete_ = false;
  bool too_large_ = false;
  unsigned long schemes_offered_ = 0;  // CURLAUTH_ bits of the answer's challenges
  TlsNotes tls_;
};

}  // namespace

std::unique_ptr<Request> OpenCurlRequest(const RequestSpec& spec) {
  return std::make_unique<CurlRequest>(spec);
}

RequestOpener CurlOpener() {
  return [](const RequestSpec& spec) { return OpenCurlRequest(spec); };
}

}  // namespace httpx
