// Splitting a request URL into its parts, as the request code needs them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace httpx {

inline constexpr size_t kMaxHostLength = 256;
inline constexpr size_t kMaxUserLength = 256;
inline constexpr size_t kMaxPathLength = 1024;
inline constexpr size_t kMaxExtraLength = 1024;

struct UrlParts {
  std::string scheme;  // lower case: "http", "https", "ftp", ...
  std::string host;    // without brackets for an IPv6 literal
  int port = 0;        // the scheme's default when the URL names none (0 for unknown schemes)
  std::string user;
  std::string password;
  std::string path;   // as written, from the first "/" after the authority ("/" when absent)
  std::string extra;  // as written, from the "?" or "#" on (empty when absent)
};

// The parts of an absolute URL ("scheme://[user[:password]@]host[:port][/path][?query]"),
// nothing when it has no scheme or host, a port that is not a number from 1 to 65535, a part
// longer than its limit above, or blanks or control characters in it. Nothing is decoded.
std::optional<UrlParts> SplitUrl(std::string_view url);

bool IsHttpScheme(const UrlParts& parts);  // "http" or "https"
bool IsHttps(const UrlParts& parts);

// The host as it stands in a URL or a Host header: an IPv6 literal in brackets.
std::string BracketedHost(std::string_view host);

// The value of a request's Host header: the host (an IPv6 literal in brackets), with ":port"
// unless the port is the scheme's default.
std::string HostHeaderValue(const UrlParts& parts);

}  // namespace httpx
