/*
 * Tests SplitUrl, the scheme predicates and HostHeaderValue. A table lists absolute URLs with the
 * parts each must split into, a list gives inputs that must be refused, and a second table gives
 * Host header values, which drop the port only when it equals the scheme's default.
 */
#include "httpx/url.h"

#include <gtest/gtest.h>

namespace httpx {
namespace {

// The cases show these rules. The scheme is lowercased, so HTTPS becomes https. Userinfo is split
// at its first colon, so the password keeps "Pa:ss". IPv6 brackets are stripped from the host. A
// missing path becomes "/". Dot segments stay unresolved. The query or fragment goes to extra. The
// default port is 80 for http and 21 for ftp, and 0 for a scheme the splitter does not know
// (gopher).
TEST(SplitUrlTest, SplitsAbsoluteUrls) {
  struct Case {
    const char* url;
    UrlParts want;
  } cases[] = {
      {"http://gw.example/cgi-bin/cbag/ag.cgi?page=XmlRpcServer",
       {"http", "gw.example", 80, "", "", "/cgi-bin/cbag/ag.cgi", "?page=XmlRpcServer"}},
      {"HTTPS://User:Pa:ss@127.0.0.1:8443/a/../b#frag",
       {"https", "127.0.0.1", 8443, "User", "Pa:ss", "/a/../b", "#frag"}},
      {"https://[::1]:9/x", {"https", "::1", 9, "", "", "/x", ""}},
      {"http://gw?page=XmlRpcServer", {"http", "gw", 80, "", "", "/", "?page=XmlRpcServer"}},
      {"ftp://files.example/pub", {"ftp", "files.example", 21, "", "", "/pub", ""}},
      {"gopher://old.example", {"gopher", "old.example", 0, "", "", "/", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<UrlParts> got = SplitUrl(c.url);
    // ASSERT ends this test at the first unsplittable case, because the lines below dereference
    // got.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->scheme, c.want.scheme);
    EXPECT_EQ(got->host, c.want.host);
    EXPECT_EQ(got->port, c.want.port);
    EXPECT_EQ(got->user, c.want.user);
    EXPECT_EQ(got->password, c.want.password);
    EXPECT_EQ(got->path, c.want.path);
    EXPECT_EQ(got->extra, c.want.extra);
  }
  // These inputs must split, since the result is dereferenced without a check.
  EXPECT_TRUE(IsHttps(*SplitUrl("https://a/")));
  EXPECT_TRUE(IsHttpScheme(*SplitUrl("http://a/")));
  EXPECT_FALSE(IsHttpScheme(*SplitUrl("ftp://a/")));
}

TEST(SplitUrlTest, RefusesWhatCannotBeSplit) {
  // A 256-character host is accepted (checked at the end of this test) but 257 characters are
  // refused, so the host limit sits exactly at 256. A 1024-character path or query is refused as
  // well.
  std::string long_host = "http://" + std::string(257, 'h') + "/";
  std::string long_path = "http://h/" + std::string(1024, 'p');
  std::string long_query = "http://h/?" + std::string(1024, 'q');
  for (const std::string& url :
       {std::string(""), std::string("gw.example/ag.cgi"), std::string("://gw/"),
        std::string("http://"), std::string("http:///path"), std::string("http://gw:/"),
        std::string("http://gw:0/"), std::string("http://gw:65536/"), std::string("http://gw:8a/"),
        std::string("http://g w/"), std::string("http://gw/a b"), std::string("http://gw/\n"),
        std::string("http://[::1/"), std::string("ht tp://gw/"), long_host, long_path,
        long_query}) {
    EXPECT_FALSE(SplitUrl(url)) << url;
  }
  EXPECT_TRUE(SplitUrl("http://" + std::string(256, 'h') + "/"));
}

// The port is left out only when it equals the scheme's own default: 80 for http, 443 for https.
// Swapped defaults such as https with port 80 keep it. Userinfo never appears, and an IPv6 host
// gets its brackets back.
TEST(HostHeaderValueTest, CarriesThePortUnlessItIsTheSchemesDefault) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"http://gw.example/ag.cgi", "gw.example"},
      {"http://gw.example:80/ag.cgi", "gw.example"},
      {"https://gw.example:443/", "gw.example"},
      {"https://gw.example/", "gw.example"},
      {"http://gw.example:8080/", "gw.example:8080"},
      {"http://gw.example:443/", "gw.example:443"},
      {"https://gw.example:80/", "gw.example:80"},
      {"https://user@127.0.0.1:8443/x", "127.0.0.1:8443"},
      {"http://[::1]/", "[::1]"},
      {"http://[::1]:8080/", "[::1]:8080"},
  };
  for (const Case& c : cases) {
    std::optional<UrlParts> parts = SplitUrl(c.url);
    ASSERT_TRUE(parts) << c.url;
    EXPECT_EQ(HostHeaderValue(*parts), c.host) << c.url;
  }
}

}  // namespace
}  // namespace httpx
