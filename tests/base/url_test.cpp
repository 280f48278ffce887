/*
 * Checks URL parsing, the normalized form, the origin texts used to compare addresses, and percent
 * coding. Parsing splits an address but keeps the spelling of its host. Normalizing then lowers
 * scheme and host, drops a default port and gives an empty path its slash, and an origin is the
 * scheme, host and port in that same canonical form. The tests keep an absent host, port or query,
 * which is an empty optional, apart from one that is present but empty.
 */
#include "base/url.hpp"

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
  // A lone "?" gives a query that is present and empty, and it holds no items rather than one
  // empty item.
  EXPECT_EQ(emptyQuery->query, "");
  EXPECT_EQ(emptyQuery->queryItems()->size(), 0u);
}

TEST(Url, HoldsIPv6HostsWithoutBracketsAndWritesThemWith) {
  auto url = Url::parse("http://[::1]:8787/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "::1");
  // The host is stored bare, so this flag tells origin() and toString() to put the brackets back.
  // Without them the colons of the address would run into the one before the port.
  EXPECT_TRUE(url->hostIsIPv6);
  EXPECT_EQ(url->origin(), "http://[::1]:8787");
  EXPECT_EQ(url->toString(), "http://[::1]:8787/x");
}

TEST(Url, NormalizedIsTheFormAWebEngineReports) {
  struct Case {
    const char* text;
    const char* normal;
  };
  // A port is dropped only where it is the default of its own scheme, so http keeps 443. Path,
  // query and fragment keep their case. Addresses without "//" have only their scheme lowered and
  // gain no slash.
  for (const Case& c : {Case{"HTTPS://Vesk.Example:443", "https://vesk.example/"},
                        Case{"http://LOCALHOST:80/A/b?Q=1#F", "http://localhost/A/b?Q=1#F"},
                        Case{"https://vesk.example:8443", "https://vesk.example:8443/"},
                        Case{"http://vesk.example:443/x", "http://vesk.example:443/x"},
                        Case{"http://[::1]:80", "http://[::1]/"}, Case{"https://h?x", "https://h/?x"},
                        Case{"About:blank", "about:blank"}, Case{"mailto:A@B.example", "mailto:A@B.example"}}) {
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->normalized().toString(), c.normal) << c.text;
  }
}

TEST(OriginOf, IsOneCanonicalTextPerOrigin) {
  struct Case {
    std::string address;
    std::optional<std::string> origin;
  };
  for (const Case& c : std::vector<Case>{
           {"https://vesk.example", "https://vesk.example"},
           {"https://vesk.example/app/x?y=1#z", "https://vesk.example"},
           {"HTTPS://Vesk.Example:443/", "https://vesk.example"},
           {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
           {"http://127.0.0.1:80", "http://127.0.0.1"},
           {"http://vesk.example:443", "http://vesk.example:443"},
           {"https://vesk.example:80", "https://vesk.example:80"},
           {"http://[::1]:8787/x", "http://[::1]:8787"},
           {"http://[::1]:80/x", "http://[::1]"},
           {"ftp://files.example:21/x", "ftp://files.example:21"},
           {"vesk.example", std::nullopt},
           {"about:blank", std::nullopt},
           {"https://", std::nullopt},
           {"not a url at all", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(originOf(c.address), c.origin) << c.address;
  }
  // A frame's security origin: port 0 for the default, an IPv6 host with or without brackets.
  EXPECT_EQ(originOf("https", "Vesk.Example", 0), "https://vesk.example");
  EXPECT_EQ(originOf("HTTPS", "vesk.example", 443), "https://vesk.example");
  EXPECT_EQ(originOf("http", "[::1]", 8787), "http://[::1]:8787");
  EXPECT_EQ(originOf("http", "::1", 8787), "http://[::1]:8787");
  EXPECT_EQ(originOf("https", "", 0), std::nullopt);
  EXPECT_EQ(originOf("", "vesk.example", 0), std::nullopt);
}

// The comparison is exact. Other spellings such as "127.1" or "localhost." are refused even though
// a resolver may lead them to this computer.
TEST(IsLoopbackHost, NamesThisComputerOnlyAsGiven) {
  for (const char* host : {"127.0.0.1", "localhost", "::1"}) EXPECT_TRUE(isLoopbackHost(host)) << host;
  for (const char* host : {"LOCALHOST", "[::1]", "127.0.0.2", "127.1", "localhost.", "0.0.0.0", ""}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
  // bareHost removes the brackets and lowers the case, so a host taken from an address goes
  // through it first.
  EXPECT_TRUE(isLoopbackHost(bareHost("[::1]")));
  EXPECT_TRUE(isLoopbackHost(bareHost("LocalHost")));
}

TEST(Url, QueryItemsArePercentDecodedAndPlusStays) {
  auto url = Url::parse("vesk-server://paired?pair=a%2Fb&grant=x+y&flag&pair=second");
  ASSERT_TRUE(url);
  auto items = url->queryItems();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 4u);
  // Items are split before they are decoded, so the %2F becomes a slash inside the value. A plus
  // sign is not turned into a space, and "flag" without "=" has no value at all, as opposed to an
  // empty one.
  EXPECT_EQ((*items)[0], (Url::QueryItem{"pair", "a/b"}));
  EXPECT_EQ((*items)[1], (Url::QueryItem{"grant", "x+y"}));
  EXPECT_EQ((*items)[2], (Url::QueryItem{"flag", std::nullopt}));
  // Of two items with the same name, the first one wins.
  EXPECT_EQ(url->queryItem("pair")->value, "a/b");
  EXPECT_EQ(url->host, "paired");
}

TEST(Url, EmptyAuthoritiesKeepTheirPath) {
  struct Case {
    const char* text;
    const char* host;
    const char* path;
  };
  // After "//" the host runs up to the next slash, so a third slash straight away means an empty
  // host and starts the path.
  for (const Case& c :
       {Case{"http://", "", ""}, Case{"http:///x", "", "/x"}, Case{"file:///etc/passwd", "", "/etc/passwd"},
        Case{"https://h:8/p?q#f", "h", "/p"}, Case{"https://[::1]/a", "::1", "/a"}}) {
    auto url = Url::parse(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
  }
  auto opaque = Url::parse("about:blank");
  ASSERT_TRUE(opaque);
  // Without "//" there is no authority, so the host is absent rather than empty and the rest is
  // the path.
  EXPECT_FALSE(opaque->host);
  EXPECT_EQ(opaque->path, "blank");
}

TEST(Url, RefusesWhatIsNotAUri) {
  // In order: a space in the host, a port above 65535, a letter in the port, an escape without hex
  // digits, an unclosed bracket, a control character and an escape cut short.
  for (const char* text : {"https://exa mple.com", "https://h:99999", "https://h:1x", "https://%zz", "http://[::1",
                           "https://h/\x01", "https://h/%4"}) {
    EXPECT_FALSE(Url::parse(text)) << text;
  }
}

TEST(Url, PercentCodingRoundTrips) {
  // The second argument lists the punctuation to leave alone. The dot is not in it and becomes
  // %2E, while "-" and "_" pass. Text beyond ASCII is coded byte by byte, so one accented letter
  // gives two escapes.
  EXPECT_EQ(percentEncode("a b/c.d-e_f\xc3\xa9", "-_"), "a%20b%2Fc%2Ed-e_f%C3%A9");
  EXPECT_EQ(percentDecode("a%20b%2Fc%C3%A9"), "a b/c\xc3\xa9");
  // One bad escape fails the whole decoding instead of being passed through as text.
  EXPECT_FALSE(percentDecode("a%2"));
  EXPECT_FALSE(percentDecode("a%g0"));
}

}  // namespace
}  // namespace vesk
