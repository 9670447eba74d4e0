/*
 * Runs the helper processes and sockets that transport tests talk to, and makes certificates and
 * PKCS#12 files with OpenSSL. HttpPeer and GroupwareSim start a Python server with SpawnServer,
 * learn its port from a file the server writes, and stop it with StopServer. After that, tests
 * exchange state with the peer only through files in its work folder, written whole with
 * WriteAtomically and read back with ReadIfPresent. Recorded texts come back as latin-1 code
 * points in UTF-8, and FromLatin1Text turns them back into bytes, the inverse of AsLatin1Text. The
 * port classes hold raw listening sockets in chosen states, and the certificate helpers build PEM
 * or DER text in memory BIOs.
 */
#include "transport/test_peers.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

// Handed to posix_spawn, so each server sees this process's environment.
extern char** environ;

namespace testing_support {
namespace {

using namespace std::chrono_literals;

// Empty when the file does not exist (yet).
std::string ReadIfPresent(const std::string& path) {
  // Binary mode keeps bytes such as CR LF unchanged; callers that poll a file rely on the empty
  // result meaning "nothing yet".
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The peer writes texts as latin-1 decoded wire bytes; turn the code points back into bytes.
std::string FromLatin1Text(const std::string& utf8) {
  // The result is never longer than the input, as each two-byte sequence becomes one byte.
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Only the lead bytes 0xC2 and 0xC3 occur for U+0080..U+00FF, and the low two bits of the lead
    // give the top two bits of the byte. Example: C3 BF gives (3 << 6) | 0x3F = 0xFF, and C2 82
    // gives 0x82. A lead byte at the very end has no partner and is copied as it is.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      bytes.push_back(static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F)));
      ++i;
    } else {
      // ASCII and every other byte pass through unchanged.
      bytes.push_back(static_cast<char>(c));
    }
  }
  return bytes;
}

// Two hex digits per byte, in either case: "00ff41" gives the bytes 0x00, 0xFF, 0x41. A pair that
// starts with no hex digit makes std::stoi throw.
std::string FromHex(const std::string& hex) {
  // An odd count would leave half a byte, so it is refused before any parsing.
  if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length");
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Replaces `path` in one step, so the peer never reads half a file.
void WriteAtomically(const std::string& path, const std::string& bytes) {
  // The temporary file sits in the same folder as the target, so the rename stays within one file
  // system.
  const std::string tmp = path + ".writing";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write throws here and leaves the target untouched.
    if (!out.good()) throw std::runtime_error("cannot write " + tmp);
  }
  // rename replaces an existing file in one step, so a reader sees either the old content or the
  // new.
  std::filesystem::rename(tmp, path);
}

// Port 0 asks the kernel to pick a free port when the socket is bound.
sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// Reads back the port the kernel chose for a socket bound to port 0.
int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("getsockname failed");
  }
  return ntohs(addr.sin_port);
}

// --- OpenSSL plumbing ---

struct Free {
  // One overload per OpenSSL type, so Owned<T> frees each object with its matching free function.
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
  void operator()(PKCS12* p) const { PKCS12_free(p); }
  void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};
// Because these are unique_ptrs with the matching OpenSSL free, the object is released on every
// throw path, including those from Fail.
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// Drains OpenSSL's per-thread error queue into the message, oldest error first, each after "; ".
// This also leaves the queue empty for the next call.
[[noreturn]] void Fail(const std::string& what) {
  std::string detail;
  while (unsigned long e = ERR_get_error()) {
    // Texts longer than 256 bytes are cut off by ERR_error_string_n.
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    detail += std::string("; ") + buf;
  }
  throw std::runtime_error(what + detail);
}

// A read-only BIO over `text`, which must outlive it; every caller keeps the text in scope while
// the BIO is used.
Owned<BIO> MemoryBio(const std::string& text) {
  Owned<BIO> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) Fail("BIO_new_mem_buf");
  return bio;
}

// Copies the whole content of a memory BIO; the pointer from BIO_get_mem_data stays owned by the
// BIO.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

// Reads the first PEM certificate in `pem`; anything after it is ignored.
Owned<X509> ParseCert(const std::string& pem) {
  auto bio = MemoryBio(pem);
  Owned<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) Fail("cannot read certificate");
  return cert;
}

// No password is passed, which matches the unencrypted keys MakeCertificate writes.
Owned<EVP_PKEY> ParseKey(const std::string& pem) {
  auto bio = MemoryBio(pem);
  Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) Fail("cannot read key");
  return key;
}

// `value` uses OpenSSL's configuration notation, e.g. "critical,CA:TRUE". The -1 appends the
// extension after those already added, so extensions appear in call order.
void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const std::string& value) {
  Owned<X509_EXTENSION> ext(X509V3_EXT_nconf_nid(nullptr, ctx, nid, value.c_str()));
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) Fail("extension " + value);
}

// A library context of its own with the legacy and default providers; outlives the objects
// made in it.
struct LegacyContext {
  // These stay null until Load; the destructor unloads only the providers Load obtained.
  OSSL_LIB_CTX* libctx = nullptr;
  OSSL_PROVIDER* legacy = nullptr;
  OSSL_PROVIDER* deflt = nullptr;

  void Load() {
    libctx = OSSL_LIB_CTX_new();
    if (!libctx) Fail("OSSL_LIB_CTX_new");
    // Legacy supplies RC2. Default is loaded into the same context for the other algorithms the
    // export needs, such as 3DES and the MAC digest.
    legacy = OSSL_PROVIDER_load(libctx, "legacy");
    deflt = OSSL_PROVIDER_load(libctx, "default");
    if (!legacy || !deflt) Fail("cannot load the legacy provider");
  }
  // Providers are unloaded before the context that holds them is freed.
  ~LegacyContext() {
    if (deflt) OSSL_PROVIDER_unload(deflt);
    if (legacy) OSSL_PROVIDER_unload(legacy);
    OSSL_LIB_CTX_free(libctx);
  }
};

// Stops a server started by SpawnServer: SIGTERM, then SIGKILL when it lingers.
void StopServer(pid_t pid) {
  // A pid of 0 or -1 would signal the whole process group or every process, so a peer that never
  // started (pid -1) is skipped.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Polls every 10 ms for up to 5 s. WNOHANG returns 0 while the child still runs, and a reaped
  // child leaves no zombie.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL cannot be caught, so the blocking wait that follows returns.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
}

// Starts `args` with its output in `log`, and waits until it writes its port to `port_file`.
pid_t SpawnServer(std::vector<std::string> args, const std::string& log,
                  const std::string& port_file, int* port, const std::string& what) {
  // posix_spawn wants a null-terminated char* array. The pointers point into `args`, which is
  // taken by value and lives until the function returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Stdin comes from /dev/null. Stdout is appended to the log and stderr is duplicated onto it, so
  // both Log() and the start-up error carry all of the output.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Sockets of other peers in this process must not live on in the server.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  // argv[0] is used as a path as given, because posix_spawn does not search PATH.
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The file actions are destroyed whether or not the spawn worked.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + strerror(rc));

  // Checks every 20 ms for up to 10 s. A port in the file means the server listens; an exit or the
  // deadline ends the wait, with the log in the message.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (true) {
    std::string text = ReadIfPresent(port_file);
    // The trailing newline is dropped. A file that exists but is still empty is polled again.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) {
      *port = std::stoi(text);
      return pid;
    }
    int status = 0;
    // A reaped exit means the server died before writing its port; waitpid with WNOHANG also reaps
    // it here.
    const bool exited = waitpid(pid, &status, WNOHANG) == pid;
    if (exited || std::chrono::steady_clock::now() > deadline) {
      // A server that still runs but is too slow is stopped before the throw, so no process
      // outlives the failed constructor.
      if (!exited) StopServer(pid);
      throw std::runtime_error(what + " did not start: " + ReadIfPresent(log));
    }
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace

// --- HttpPeer ---

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  // A linear scan in wire order, so the first header of that name wins. Lengths are compared
  // first, so std::equal never reads past `name`.
  for (const auto& [n, v] : headers) {
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return v;
    }
  }
  return std::nullopt;
}

// tls_ follows the certificate path alone and decides the scheme that Url() reports.
HttpPeer::HttpPeer(const HttpPeerOptions& options) : tls_(!options.tls_cert_path.empty()) {
  // folder_ is a member and is built before this body runs, so its path can be passed to the peer
  // here.
  std::vector<std::string> args = {MELDO_PYTHON3, MELDO_HTTP_PEER, "--dir", folder_.path()};
  if (tls_) {
    args.insert(args.end(),
                {"--tls-cert", options.tls_cert_path, "--tls-key", options.tls_key_path});
  }
  if (!options.client_ca_path.empty()) {
    args.insert(args.end(), {"--client-ca", options.client_ca_path});
  }
  if (!options.tls_max.empty()) args.insert(args.end(), {"--tls-max", options.tls_max});
  // The peer writes its port to "port" in its folder and its output to "peer.log", which Log()
  // reads later.
  pid_ = SpawnServer(args, folder_.path() + "peer.log", folder_.path() + "port", &port_,
                     "the HTTP peer");
}

// Members are destroyed after this body, so the server is stopped before folder_ removes the files
// it writes to.
HttpPeer::~HttpPeer() { Stop(); }

void HttpPeer::Stop() {
  StopServer(pid_);
  // Setting -1 makes a second Stop do nothing, because StopServer ignores that value.
  pid_ = -1;
}

GroupwareSim::GroupwareSim(const std::vector<std::string>& generate_args,
                           const std::vector<std::string>& serve_args) {
  // generate writes the seed data to stdout, and the shell redirects it into this file.
  std::string seed = folder_.path() + "seed.json";
  // Each piece is wrapped in single quotes for the shell.
  std::string command = std::string(MELDO_PYTHON3) + " '" + MELDO_GROUPWARE_SIM + "' generate";
  for (const std::string& arg : generate_args) command += " '" + arg + "'";
  command += " > '" + seed + "'";
  // std::system returns the shell's status; anything other than 0 means generate or the shell
  // failed.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("generate failed: " + command);
  std::vector<std::string> args = {MELDO_PYTHON3, MELDO_GROUPWARE_SIM,     "serve",
                                   "--data",      folder_.path() + "data", "--seed",
                                   seed,          "--port-file",           folder_.path() + "port"};
  // serve_args are added last, after the fixed options.
  args.insert(args.end(), serve_args.begin(), serve_args.end());
  pid_ = SpawnServer(args, folder_.path() + "sim.log", folder_.path() + "port", &port_,
                     "the groupware simulator");
}

// folder_ is destroyed after this body, so the simulator is stopped before its data folder is
// removed.
GroupwareSim::~GroupwareSim() { StopServer(pid_); }

std::string GroupwareSim::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/cgi-bin/cbag/ag.cgi";
}

nlohmann::json GroupwareSim::Admin(std::string_view method, std::string_view path,
                                   const nlohmann::json& body) const {
  // A null body is sent as an empty body with Content-Length 0. The answer body must be JSON, or
  // parse throws.
  std::string answer = PlainHttp(port_, method, path, body.is_null() ? "" : body.dump());
  return nlohmann::json::parse(answer);
}

std::string GroupwareSim::Log() const { return ReadIfPresent(folder_.path() + "sim.log"); }

std::string PlainHttp(int port, std::string_view method, std::string_view path,
                      std::string_view body) {
  // SOCK_CLOEXEC keeps the socket out of any server spawned while it is open.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  // HTTP/1.0 without keep-alive, so the server closes after its answer and the read loop below
  // ends.
  std::string request = std::string(method) + " " + std::string(path) +
                        " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  for (size_t sent = 0; sent < request.size();) {
    // MSG_NOSIGNAL turns a hang-up into an error result instead of SIGPIPE; after a partial send,
    // the loop sends the rest.
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      close(fd);
      throw std::runtime_error("send failed");
    }
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buffer[65536];
  // Reads until the server closes (0) or an error occurs (-1); both simply end the answer.
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  close(fd);
  // The status line and headers are dropped: everything after the first blank line is the body.
  size_t body_start = answer.find("\r\n\r\n");
  if (body_start == std::string::npos) throw std::runtime_error("no answer: " + answer);
  return answer.substr(body_start + 4);
}

std::string HttpPeer::Url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         std::string(path);
}

void HttpPeer::Script(const nlohmann::json& answers) {
  // A single object is refused rather than wrapped, since the peer reads a list.
  if (!answers.is_array()) throw std::invalid_argument("the script is a list of answers");
  // Written whole, so the peer never reads a partial script.
  WriteAtomically(folder_.path() + "script.json", answers.dump());
}

void HttpPeer::RequireAuthentication(const PeerAuthentication& authentication) {
  // also_offered is written as a JSON list, e.g. ["Negotiate", "NTLM"].
  nlohmann::json file = {{"scheme", authentication.scheme},
                         {"realm", authentication.realm},
                         {"user", authentication.user},
                         {"password", authentication.password},
                         {"also_offered", authentication.also_offered}};
  WriteAtomically(folder_.path() + "auth.json", file.dump());
}

std::vector<RecordedRequest> HttpPeer::Requests() const {
  std::vector<RecordedRequest> requests;
  std::istringstream lines(ReadIfPresent(folder_.path() + "requests.jsonl"));
  std::string line;
  // A line without its end is still being written; it belongs to the next call.
  while (std::getline(lines, line) && !lines.eof()) {
    // Each complete line holds one JSON object; a missing field makes at() throw.
    const auto j = nlohmann::json::parse(line);
    RecordedRequest r;
    // Texts arrive as latin-1 code points in UTF-8 and are turned back into the wire bytes.
    r.method = FromLatin1Text(j.at("method"));
    r.target = FromLatin1Text(j.at("target"));
    r.version = FromLatin1Text(j.at("version"));
    for (const auto& h : j.at("headers")) {
      r.headers.emplace_back(FromLatin1Text(h.at(0)), FromLatin1Text(h.at(1)));
    }
    // The body travels as hex, so any bytes, NUL included, survive the JSON.
    r.body = FromHex(j.at("body_hex"));
    r.tls = j.at("tls");
    // null stays nullopt: no client certificate was asked for.
    if (!j.at("client_subject").is_null()) r.client_subject = j.at("client_subject");
    r.connection = j.at("connection");
    // null stays nullopt: the peer demanded no credentials for this request.
    if (!j.at("authenticated").is_null()) r.authenticated = j.at("authenticated");
    requests.push_back(std::move(r));
  }
  return requests;
}

ConnectionCounts HttpPeer::Connections() const {
  // Until the peer writes the file, the text is empty and parse throws.
  const auto j = nlohmann::json::parse(ReadIfPresent(folder_.path() + "connections.json"));
  return {j.at("accepted"), j.at("handshakes")};
}

std::string HttpPeer::Log() const { return ReadIfPresent(folder_.path() + "peer.log"); }

// --- ports ---

FullBacklogPort::FullBacklogPort() {
  // errno is saved before CloseAll, whose close calls may change it.
  auto fail = [this](const std::string& what) {
    const int error = errno;
    CloseAll();
    throw std::runtime_error(what + ": " + strerror(error));
  };
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  // Backlog 0 asks for the smallest accept queue the kernel allows, and nothing ever accepts from
  // it.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 0) != 0) {
    fail("cannot listen");
  }
  port_ = BoundPort(listener_);
  // Clients connect to the port the kernel picked.
  addr = Loopback(port_);
  // The kernel keeps a few completed connections even with a backlog of 0; connect until one
  // no longer completes, which shows the queue is full.
  for (int attempt = 0; attempt < 64; ++attempt) {
    // Non-blocking, so a connect that cannot complete returns EINPROGRESS instead of hanging.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) fail("socket");
    // Completed at once: the kernel still had room, so the socket is kept and another attempt
    // follows.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      fillers_.push_back(fd);
      continue;
    }
    // Any error other than EINPROGRESS ends the constructor with that errno.
    if (errno != EINPROGRESS) {
      close(fd);
      fail("connect");
    }
    pollfd p{fd, POLLOUT, 0};
    // Waits up to 200 ms for the connect to finish; a timeout (0) is taken as the sign of a full
    // queue.
    if (poll(&p, 1, 200) == 0) {
      close(fd);  // its SYN was dropped: the queue is full
      return;
    }
    int error = 0;
    socklen_t len = sizeof error;
    // A finished connect may still have failed, and SO_ERROR tells which.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0) {
      close(fd);
      errno = error;
      fail("filling connect");
    }
    // Completed after a short wait, so the queue still had room.
    fillers_.push_back(fd);
  }
  // errno 0 marks that no system call failed; all 64 connections completed.
  errno = 0;
  fail("the accept queue never filled");
}

FullBacklogPort::~FullBacklogPort() { CloseAll(); }

void FullBacklogPort::CloseAll() {
  // Fillers are closed first, then the listener. The cleared list and -1 make a second call do
  // nothing.
  for (int fd : fillers_) close(fd);
  fillers_.clear();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

SilentPort::SilentPort() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  // Never accepted: the queue holds the connections, and their requests stay unread.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0) {
    // errno is read before close, which may change it.
    const int error = errno;
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error(std::string("cannot listen: ") + strerror(error));
  }
  port_ = BoundPort(listener_);
}

SilentPort::~SilentPort() { close(listener_); }

// A listening socket becomes readable when a completed connection waits in its queue. A timeout
// (0) or an error (-1) gives false.
bool SilentPort::ConnectionWaiting(int timeout_ms) const {
  pollfd p{listener_, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

// The socket is bound but never listens, and it is closed right away, so the port is free when the
// function returns.
int UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = Loopback(0);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot bind a port");
  }
  const int port = BoundPort(fd);
  close(fd);
  return port;
}

// The inverse of FromLatin1Text: bytes below 0x80 stay as they are, and others become two UTF-8
// bytes. Example: 0xFF gives C3 BF, and 0x82 gives C2 82.
std::string AsLatin1Text(std::string_view bytes) {
  std::string text;
  // There are at most two output bytes per input byte.
  text.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      text.push_back(ch);
    } else {
      text.push_back(static_cast<char>(0xC0 | (c >> 6)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return text;
}

// Lower case, two digits per byte: 0xA5 gives "a5", and the bytes 0x00 0xFF give "00ff".
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 0x0F]);
  }
  return hex;
}

// --- certificates ---

TestCert MakeCertificate(const CertSpec& spec) {
  // An RSA 2048 or EC P-256 key, generated in the default library context.
  Owned<EVP_PKEY> key(spec.key_type == KeyType::kRsa2048
                          ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                          : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) Fail("key generation");

  Owned<X509> cert(X509_new());
  // Version 3 is needed for the extensions added below.
  if (!cert || !X509_set_version(cert.get(), X509_VERSION_3)) Fail("X509_new");
  // Random serials: a verifier may confuse two certificates of one issuer with equal serials.
  unsigned char serial_bytes[16];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) Fail("RAND_bytes");
  // Clearing the top bit keeps the 128-bit number positive, as a certificate serial must be.
  serial_bytes[0] &= 0x7F;
  Owned<BIGNUM> serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()))) {
    Fail("serial");
  }
  // Offsets are seconds from now; the defaults give one hour back and thirty days ahead.
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.not_before_offset_s) ||
      !X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.not_after_offset_s)) {
    Fail("validity");
  }
  X509_NAME* subject = X509_get_subject_name(cert.get());
  // Entries are appended in the given order (-1 means at the end), and that is the order in which
  // the subject is encoded.
  for (const auto& [field, value] : spec.subject) {
    if (!X509_NAME_add_entry_by_txt(subject, field.c_str(), MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()), -1, 0)) {
      Fail("subject entry " + field);
    }
  }
  // The public key is set before the extensions, so the subject key identifier can hash it.
  if (!X509_set_pubkey(cert.get(), key.get())) Fail("X509_set_pubkey");

  Owned<X509> issuer_cert;
  Owned<EVP_PKEY> issuer_key;
  if (spec.issuer) {
    issuer_cert = ParseCert(spec.issuer->cert_pem);
    issuer_key = ParseKey(spec.issuer->key_pem);
  }
  // Without an issuer the certificate signs itself: its own subject becomes the issuer name, and
  // its own key signs.
  X509* signer_cert = issuer_cert ? issuer_cert.get() : cert.get();
  EVP_PKEY* signer_key = issuer_key ? issuer_key.get() : key.get();
  if (!X509_set_issuer_name(cert.get(), X509_get_subject_name(signer_cert))) Fail("issuer");

  X509V3_CTX ctx;
  // The context names the signer as issuer, so "keyid:always" copies the signer's subject key
  // identifier.
  X509V3_set_ctx(&ctx, signer_cert, cert.get(), nullptr, nullptr, 0);
  AddExtension(cert.get(), &ctx, NID_basic_constraints,
               spec.is_ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExtension(
      cert.get(), &ctx, NID_key_usage,
      spec.is_ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,keyEncipherment");
  AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  // Added only to issued certificates; a self-signed one gets none.
  if (spec.issuer) AddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");
  if (!spec.subject_alt_names.empty()) {
    std::string names;
    for (const auto& n : spec.subject_alt_names) names += (names.empty() ? "" : ",") + n;
    AddExtension(cert.get(), &ctx, NID_subject_alt_name, names);
  }
  // Signed last, after every field and extension, since the signature covers them all.
  if (!X509_sign(cert.get(), signer_key, EVP_sha256())) Fail("X509_sign");

  Owned<BIO> cert_bio(BIO_new(BIO_s_mem()));
  Owned<BIO> key_bio(BIO_new(BIO_s_mem()));
  // The key is written with no cipher and no password, so the PEM is unencrypted.
  if (!cert_bio || !key_bio || !PEM_write_bio_X509(cert_bio.get(), cert.get()) ||
      !PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    Fail("PEM output");
  }
  return {BioText(cert_bio.get()), BioText(key_bio.get())};
}

std::string ToPkcs12(const TestCert& cert, const std::string& password, bool legacy_algorithms) {
  auto x509 = ParseCert(cert.cert_pem);
  auto key = ParseKey(cert.key_pem);
  // RC2 lives in the legacy provider. Loading it into the process default would let code under
  // test read such files even when it forgot to load the provider itself; so a private context.
  LegacyContext legacy;
  // Declared after `legacy`, so it is freed before the context it was made in.
  Owned<PKCS12> p12;
  if (legacy_algorithms) {
    legacy.Load();
    // No MAC here (-1): it is set below with SHA-1, as the old exports have it.
    p12.reset(PKCS12_create_ex(password.c_str(), nullptr, key.get(), x509.get(), nullptr,
                               NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                               NID_pbe_WithSHA1And40BitRC2_CBC, PKCS12_DEFAULT_ITER, -1, 0,
                               legacy.libctx, nullptr));
    // SHA-1 is fetched from the private context, so the MAC does not depend on the process
    // default.
    Owned<EVP_MD> sha1(EVP_MD_fetch(legacy.libctx, "SHA1", nullptr));
    // Runs only when creation worked; a null p12 falls through to the check after the branch.
    if (p12 && (!sha1 || !PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0,
                                         PKCS12_DEFAULT_ITER, sha1.get()))) {
      Fail("PKCS12_set_mac");
    }
  } else {
    // The zeros pick OpenSSL's defaults for the ciphers, iteration counts and key type.
    p12.reset(
        PKCS12_create(password.c_str(), nullptr, key.get(), x509.get(), nullptr, 0, 0, 0, 0, 0));
  }
  if (!p12) Fail("PKCS12_create");
  Owned<BIO> out(BIO_new(BIO_s_mem()));
  // Serialised as DER into memory; BioText returns those binary bytes.
  if (!out || !i2d_PKCS12_bio(out.get(), p12.get())) Fail("i2d_PKCS12_bio");
  return BioText(out.get());
}

}  // namespace testing_support
