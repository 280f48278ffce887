/*
 * Checks how URL text is split into components, written back and percent-coded. Parsing gives no
 * value for text it refuses; in a parsed URL, an optional part that is absent differs from one
 * that is present but empty.
 */
#include "platform/url.hpp"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Url, SplitsEveryComponentAndTellsAbsentFromEmpty) {
  auto url = Url::parse("https://user@Example.com:8443/a/b?x=1&y#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->userInfo, "user");
  EXPECT_EQ(url->host, "Example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x=1&y");
  EXPECT_EQ(url->fragment, "frag");

  auto bare = Url::parse("https://h");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->port);
  EXPECT_EQ(bare->path, "");
  EXPECT_FALSE(bare->query);
  auto emptyQuery = Url::parse("https://h/?");
  ASSERT_TRUE(emptyQuery);
  EXPECT_EQ(emptyQuery->query, "");
  EXPECT_EQ(emptyQuery->queryItems()->size(), 0u);
}

TEST(Url, HoldsIPv6HostsWithoutBracketsAndWritesThemWith) {
  auto url = Url::parse("http://[::1]:8787/x");
  ASSERT_TRUE(url);
  // The brackets are dropped from the host, and hostIsIPv6 records that origin() and toString()
  // have to put them back.
  EXPECT_EQ(url->host, "::1");
  EXPECT_TRUE(url->hostIsIPv6);
  EXPECT_EQ(url->origin(), "http://[::1]:8787");
  EXPECT_EQ(url->toString(), "http://[::1]:8787/x");
}

TEST(Url, QueryItemsArePercentDecodedAndPlusStays) {
  auto url = Url::parse("vesk-server://paired?pair=a%2Fb&grant=x+y&flag&pair=second");
  ASSERT_TRUE(url);
  auto items = url->queryItems();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 4u);
  // An escaped slash is decoded inside the value, while a plus sign is not turned into a space.
  EXPECT_EQ((*items)[0], (Url::QueryItem{"pair", "a/b"}));
  EXPECT_EQ((*items)[1], (Url::QueryItem{"grant", "x+y"}));
  EXPECT_EQ((*items)[2], (Url::QueryItem{"flag", std::nullopt}));
  // Repeated names all stay in the list, and a lookup by name gives the first.
  EXPECT_EQ(url->queryItem("pair")->value, "a/b");
  EXPECT_EQ(url->host, "paired");
}

TEST(Url, EmptyAuthoritiesKeepTheirPath) {
  struct Case {
    const char* text;
    const char* host;
    const char* path;
  };
  for (const Case& c : {Case{"http://", "", ""}, Case{"http:///x", "", "/x"}, Case{"file:///etc/passwd", "", "/etc/passwd"},
                        Case{"https://h:8/p?q#f", "h", "/p"}, Case{"https://[::1]/a", "::1", "/a"}}) {
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
  }
  auto opaque = Url::parse("about:blank");
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->host);
  EXPECT_EQ(opaque->path, "blank");
}

TEST(Url, RefusesWhatIsNotAUri) {
  // In order: a space, a port above 65535, a port with a letter, a bad escape, an unclosed
  // bracket, a control character and an escape cut short.
  for (const char* text : {"https://exa mple.com", "https://h:99999", "https://h:1x", "https://%zz", "http://[::1",
                           "https://h/\x01", "https://h/%4"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

TEST(Url, PercentCodingRoundTrips) {
  // The second argument lists punctuation to leave alone: "-" and "_" stay, while "." becomes %2E.
  // Each byte of a multi-byte character is escaped separately.
  EXPECT_EQ(percentEncode("a b/c.d-e_f\xc3\xa9", "-_"), "a%20b%2Fc%2Ed-e_f%C3%A9");
  EXPECT_EQ(percentDecode("a%20b%2Fc%C3%A9"), "a b/c\xc3\xa9");
  EXPECT_FALSE(percentDecode("a%2"));
  EXPECT_FALSE(percentDecode("a%g0"));
}

}  // namespace
}  // namespace vesk
