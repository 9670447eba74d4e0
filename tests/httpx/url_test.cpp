#include "httpx/url.h"

#include <gtest/gtest.h>

namespace httpx {
namespace {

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
    ASSERT_TRUE(got);
    EXPECT_EQ(got->scheme, c.want.scheme);
    EXPECT_EQ(got->host, c.want.host);
    EXPECT_EQ(got->port, c.want.port);
    EXPECT_EQ(got->user, c.want.user);
    EXPECT_EQ(got->password, c.want.password);
    EXPECT_EQ(got->path, c.want.path);
    EXPECT_EQ(got->extra, c.want.extra);
  }
  EXPECT_TRUE(IsHttps(*SplitUrl("https://a/")));
  EXPECT_TRUE(IsHttpScheme(*SplitUrl("http://a/")));
  EXPECT_FALSE(IsHttpScheme(*SplitUrl("ftp://a/")));
}

TEST(SplitUrlTest, RefusesWhatCannotBeSplit) {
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

}  // namespace
}  // namespace httpx
