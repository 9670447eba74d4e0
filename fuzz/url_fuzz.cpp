// The URL splitter on any text: a URL is refused or split into parts within their limits.
#include <algorithm>

#include "fuzz_support.h"
#include "httpx/url.h"

namespace {

// True when no byte of the part is a control byte, a blank or DEL: every byte at or below 0x20,
// and 0x7F, fails it. An empty part passes.
bool Clean(std::string_view part) {
  return std::none_of(part.begin(), part.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view url = fuzz::AsText(data, size);
  const std::optional<httpx::UrlParts> parts = httpx::SplitUrl(url);
  // A URL the splitter refuses ends the case at once; the properties below apply only to URLs it
  // accepts.
  if (!parts) return 0;
  fuzz::Check(!parts->scheme.empty() && !parts->host.empty(), "a URL has a scheme and a host");
  fuzz::Check(std::none_of(parts->scheme.begin(), parts->scheme.end(),
                           [](char c) { return c >= 'A' && c <= 'Z'; }),
              "the scheme is in lower case");
  fuzz::Check(parts->port >= 0 && parts->port <= 65535, "the port is a port");
  fuzz::Check(parts->path.front() == '/', "the path starts with a slash");
  fuzz::Check(parts->host.size() <= httpx::kMaxHostLength &&
                  parts->user.size() <= httpx::kMaxUserLength &&
                  parts->password.size() <= httpx::kMaxUserLength &&
                  parts->path.size() <= httpx::kMaxPathLength &&
                  parts->extra.size() <= httpx::kMaxExtraLength,
              "every part keeps to its limit");
  // Each part must appear as it is somewhere in the input, so the splitter neither decodes nor
  // rebuilds a part. An empty part is always found, since find("") is 0.
  for (const std::string* part :
       {&parts->host, &parts->user, &parts->password, &parts->path, &parts->extra}) {
    fuzz::Check(Clean(*part) && url.find(*part) != std::string_view::npos,
                "every part is a clean piece of the URL");
  }
  return 0;
}
