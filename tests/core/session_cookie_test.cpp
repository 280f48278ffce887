/*
 * Checks how sessionCookie turns a server's cookie description and that server's URL into an
 * HTTPCookie, or into nothing. The description supplies the name, value and attributes; the URL
 * supplies the domain and, where the description is silent, the secure flag. Apart from the first,
 * the tests start from the minimal description that spec() makes and vary one input at a time.
 */
#include "core/session_cookie.hpp"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Sets just the name and value, so the other fields keep their defaults and a test can see what an
// absent attribute leads to.
SessionCookieSpec spec(std::string name = "s", std::string value = "v") {
  SessionCookieSpec made;
  made.name = std::move(name);
  made.value = std::move(value);
  return made;
}

TEST(SessionCookie, TheServersHostCookieIsSecureHttpOnlyAndSessionOnly) {
  SessionCookieSpec host{"__Host-vesk_session", "abc123", "/", true, true, "Lax", 600, std::nullopt};
  std::optional<HTTPCookie> cookie = sessionCookie(host, "https://vesk.example");
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->name, "__Host-vesk_session");
  EXPECT_EQ(cookie->value, "abc123");
  EXPECT_EQ(cookie->domain, "vesk.example");
  EXPECT_EQ(cookie->path, "/");
  EXPECT_TRUE(cookie->secure);
  EXPECT_TRUE(cookie->httpOnly);
  EXPECT_TRUE(cookie->isSessionOnly());
  EXPECT_FALSE(cookie->expiresDate);
  EXPECT_EQ(cookie->sameSite, HTTPCookie::SameSite::lax);
}

TEST(SessionCookie, SecureFollowsTheFieldElseTheScheme) {
  struct Case {
    std::string server;
    std::optional<bool> secure;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{"http://127.0.0.1:8787", std::nullopt, false},
                                         {"http://127.0.0.1:8787", true, true},
                                         {"https://h.example", false, false},
                                         {"https://h.example", std::nullopt, true},
                                         {"HTTPS://h.example", std::nullopt, false}}) {
    SessionCookieSpec s = spec();
    s.secure = c.secure;
    std::optional<HTTPCookie> cookie = sessionCookie(s, c.server);
    ASSERT_TRUE(cookie) << c.server;
    EXPECT_EQ(cookie->secure, c.expected) << c.server;
  }
}

TEST(SessionCookie, DomainIsTheHostWithoutThePort) {
  std::optional<HTTPCookie> cookie = sessionCookie(spec(), "http://127.0.0.1:8787");
  ASSERT_TRUE(cookie);
  EXPECT_EQ(cookie->domain, "127.0.0.1");
}

TEST(SessionCookie, HttpOnlyUnlessTheServerSaysFalse) {
  SessionCookieSpec s = spec();
  EXPECT_TRUE(sessionCookie(s, "https://h")->httpOnly);
  s.http_only = false;
  EXPECT_FALSE(sessionCookie(s, "https://h")->httpOnly);
  s.http_only = true;
  EXPECT_TRUE(sessionCookie(s, "https://h")->httpOnly);
}

TEST(SessionCookie, OnlyStrictInAnyCaseIsStrict) {
  struct Case {
    std::optional<std::string> sameSite;
    HTTPCookie::SameSite expected;
  };
  using S = HTTPCookie::SameSite;
  // "strictly" rules out a prefix match, and "none" shows that an unsupported wish falls back to
  // lax instead of failing.
  for (const Case& c : std::vector<Case>{{"STRICT", S::strict},
                                         {"strict", S::strict},
                                         {"none", S::lax},
                                         {"lax", S::lax},
                                         {"strictly", S::lax},
                                         {std::nullopt, S::lax}}) {
    SessionCookieSpec s = spec();
    s.same_site = c.sameSite;
    EXPECT_EQ(sessionCookie(s, "https://h")->sameSite, c.expected) << c.sameSite.value_or("(absent)");
  }
}

TEST(SessionCookie, PathDefaultsToRootButAnEmptyOneStays) {
  SessionCookieSpec s = spec();
  EXPECT_EQ(sessionCookie(s, "https://h")->path, "/");
  s.path = "/app";
  EXPECT_EQ(sessionCookie(s, "https://h")->path, "/app");
  // An empty path is a value that was given, so the "/" default, meant for an absent one, must not
  // replace it.
  s.path = "";
  EXPECT_EQ(sessionCookie(s, "https://h")->path, "");
}

TEST(SessionCookie, ALifetimeFromTheServerNeverMakesItPersistent) {
  SessionCookieSpec s = spec();
  s.max_age = 90;
  s.expires = 2'000'000'000;
  std::optional<HTTPCookie> cookie = sessionCookie(s, "https://h");
  ASSERT_TRUE(cookie);
  EXPECT_TRUE(cookie->isSessionOnly());
  EXPECT_FALSE(cookie->expiresDate);
}

TEST(SessionCookie, NothingWithoutANameValueOrHost) {
  EXPECT_FALSE(sessionCookie(spec("", "v"), "https://h"));
  EXPECT_FALSE(sessionCookie(spec("s", ""), "https://h"));
  EXPECT_FALSE(sessionCookie(spec(), "not a url"));
  // This one has a scheme but no host, and the path below has neither; without a host there is no
  // domain to put in the cookie.
  EXPECT_FALSE(sessionCookie(spec(), "mailto:a@b"));
  EXPECT_FALSE(sessionCookie(spec(), "/just/a/path"));
}

TEST(SessionCookie, NothingForANameOrValueThePlatformRefuses) {
  // The length 3 is needed for the last string: built from the literal alone it would stop at the
  // zero byte and become "a", which is a valid name.
  for (const std::string& bad : {std::string("a;b"), std::string("a,b"), std::string("a\nb"), std::string("a\rb"),
                                 std::string("a\x7f"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(sessionCookie(spec(bad, "v"), "https://h"));
    EXPECT_FALSE(sessionCookie(spec("s", bad), "https://h"));
  }
}

}  // namespace
}  // namespace vesk
