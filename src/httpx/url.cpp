/*
 * Turns an absolute URL into scheme, login, host, port, path and the query/fragment rest, or
 * nothing when any piece is malformed, and derives the Host header text from the result. SplitUrl
 * checks characters before any splitting, then takes the scheme, the authority and the tail in
 * that order, and applies the length limits only at the end, once the default "/" path is in
 * place. Nothing is percent-decoded. BracketedHost and HostHeaderValue assume hosts as SplitUrl
 * leaves them, where only an IPv6 literal can still hold a colon.
 */
#include "httpx/url.h"

#include <algorithm>
#include <cctype>

namespace httpx {
namespace {

// Bytes from 0x80 up pass, so UTF-8 text is kept, while space, tab and other controls reject the
// whole URL.
bool HasBlankOrControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

int DefaultPort(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

// The size limit comes before the loop, so the value is at most 99999 and cannot overflow int; "0"
// is refused while "00080" gives 80.
std::optional<int> ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::optional<UrlParts> SplitUrl(std::string_view url) {
  if (HasBlankOrControl(url)) return std::nullopt;
  size_t colon = url.find("://");
  // colon == 0 refuses an empty scheme such as "://h". A "://" that appears only in the query
  // still splits there, but the slash or "?" before it is not a scheme character, so the URL is
  // refused.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  for (char c : url.substr(0, colon)) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
    parts.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }

  std::string_view rest = url.substr(colon + 3);
  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail =
      authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last '@' ends the login and the first ':' inside it splits user from password. For
  // "u:p:q@h" this gives user "u" and password "p:q".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view login = authority.substr(0, at);
    size_t split = login.find(':');
    parts.user = std::string(login.substr(0, split));
    if (split != std::string_view::npos) parts.password = std::string(login.substr(split + 1));
    authority = authority.substr(at + 1);
  }

  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    size_t port_colon = authority.find(':');
    parts.host = std::string(authority.substr(0, port_colon));
    if (port_colon != std::string_view::npos) {
      port_text = authority.substr(port_colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
  }
  if (parts.host.empty()) return std::nullopt;
  if (!port_text.empty()) {
    std::optional<int> port = ParsePort(port_text);
    if (!port) return std::nullopt;
    parts.port = *port;
  } else {
    parts.port = DefaultPort(parts.scheme);
  }

  size_t extra_start = tail.find_first_of("?#");
  parts.path = std::string(tail.substr(0, extra_start));
  if (extra_start != std::string_view::npos) parts.extra = std::string(tail.substr(extra_start));
  if (parts.path.empty()) parts.path.push_back('/');

  if (parts.host.size() > kMaxHostLength || parts.user.size() > kMaxUserLength ||
      parts.password.size() > kMaxUserLength || parts.path.size() > kMaxPathLength ||
      parts.extra.size() > kMaxExtraLength) {
    return std::nullopt;
  }
  return parts;
}

bool IsHttpScheme(const UrlParts& parts) { return parts.scheme == "http" || IsHttps(parts); }

bool IsHttps(const UrlParts& parts) { return parts.scheme == "https"; }

std::string BracketedHost(std::string_view host) {
  std::string text(host);
  // A colon can only remain in an IPv6 literal, so any colon means brackets.
  return text.find(':') != std::string::npos ? "[" + text + "]" : text;
}

std::string HostHeaderValue(const UrlParts& parts) {
  std::string value = BracketedHost(parts.host);
  if (parts.port != DefaultPort(parts.scheme)) value += ":" + std::to_string(parts.port);
  return value;
}

}  // namespace httpx
