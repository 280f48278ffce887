#include "foundation/normalize_server.hpp"

#include <string>

#include <gtest/gtest.h>

#include "foundation/constants.hpp"

namespace vesk {
namespace {

using namespace std::string_literals;

struct Case {
  std::string raw;
  std::optional<std::string> server;
};

void expectAll(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto got = normalizeServer(c.raw);
    EXPECT_EQ(got, c.server) << "input: \"" << c.raw << "\"";
    // Whatever comes out is a fixed point of the rule.
    if (got) {
      EXPECT_EQ(normalizeServer(*got), got) << *got;
    }
  }
}

TEST(NormalizeServer, GivesTheOriginOfWhatWasTyped) {
  expectAll({
      {"h.example", "https://h.example"},
      {"h.example/some/path/", "https://h.example"},
      {"https://h.example/some/path/", "https://h.example"},
      {"https://h.example/p?q=1#f", "https://h.example"},
      {"https://h.example?q", "https://h.example"},
      {"https://h.example#f", "https://h.example"},
      {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"http://localhost", "http://localhost"},
      {"http://localhost:8787/x", "http://localhost:8787"},
      {"localhost:8787", "https://localhost:8787"},
      {"127.0.0.1:8787", "https://127.0.0.1:8787"},
      {"https://h.example:443", "https://h.example:443"},
      {"http://127.0.0.1:80", "http://127.0.0.1:80"},
      {"https://h.example:", "https://h.example"},
      {"https://h.example:0080", "https://h.example:80"},
      {"https://h.example:0", "https://h.example:0"},
      {"https://h.example:65535", "https://h.example:65535"},
      {"HTTPS://h.example", "https://h.example"},
      {"HtTp://localhost", "http://localhost"},
      {"https://H.Example.COM", "https://H.Example.COM"},
      {"https://user:pass@h.example:8443/x", "https://h.example:8443"},
      {"http://user:pass@127.0.0.1:8787", "http://127.0.0.1:8787"},
      {"https://127.0.0.1.evil.example", "https://127.0.0.1.evil.example"},
      {"https://-.example", "https://-.example"},
      {DEFAULT_SERVER, DEFAULT_SERVER},
  });
}

TEST(NormalizeServer, AllowsPlainHttpOnlyToThisMac) {
  expectAll({
      {"http://h.example", std::nullopt},
      {"http://LOCALHOST", std::nullopt},
      {"http://Localhost:8787", std::nullopt},
      {"http://localhost.", std::nullopt},
      {"http://127.0.0.2", std::nullopt},
      {"http://127.1", std::nullopt},
      {"http://0x7f.1", std::nullopt},
      {"http://0x7f000001", std::nullopt},
      {"http://2130706433", std::nullopt},
      {"http://0177.0.0.1", std::nullopt},
      {"http://127.0.0.1.evil.example", std::nullopt},
      {"http://localhost.evil.example", std::nullopt},
      {"http://localhost@evil.example", std::nullopt},
      {"http://127.0.0.1@evil.example", std::nullopt},
      {"http://evil.example#@127.0.0.1", std::nullopt},
      {"http://evil.example?@localhost", std::nullopt},
      {"http://evil.example/@localhost", std::nullopt},
      {"http://127.0.0.1%2eevil.example", std::nullopt},
      {"http://%6cocalhost", std::nullopt},
      {"http://127%2E0%2E0%2E1", std::nullopt},
      {"http://[::ffff:127.0.0.1]", std::nullopt},
      {"http://[0:0:0:0:0:0:0:1]", std::nullopt},
      {"http://[::01]", std::nullopt},
      {"http://[::2]", std::nullopt},
      {"http://::1", std::nullopt},
      {"https://h.example", "https://h.example"},
      {"https://LOCALHOST", "https://LOCALHOST"},
  });
}

TEST(NormalizeServer, WritesTheIPv6LoopbackInBrackets) {
  expectAll({
      {"http://[::1]", "http://[::1]"},
      {"http://[::1]:8787", "http://[::1]:8787"},
      {"http://[::1]:8787/path?q#f", "http://[::1]:8787"},
      {"[::1]:8787", "https://[::1]:8787"},
      {"https://[2001:db8::1]:8443", "https://[2001:db8::1]:8443"},
      {"https://[2001:DB8::A]", "https://[2001:DB8::A]"},
      {"https://[::ffff:1.2.3.4]", "https://[::ffff:1.2.3.4]"},
      {"https://[v1.fe]", std::nullopt},
      {"http://[v1.::1]", std::nullopt},
      {"https://[::1", std::nullopt},
      {"https://::1]", std::nullopt},
      {"https://[::1]x", std::nullopt},
      {"https://[fe80::1%25eth0]", std::nullopt},
      {"https://[]", std::nullopt},
      {"::1", std::nullopt},
  });
}

TEST(NormalizeServer, RefusesWhatIsNotAServerAddress) {
  expectAll({
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"\n\t\r", std::nullopt},
      {"\u00a0\u3000", std::nullopt},
      {"https://", std::nullopt},
      {"http://", std::nullopt},
      {"https:///path", std::nullopt},
      {"https://:8787", std::nullopt},
      {"https://user@", std::nullopt},
      {"ftp://x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript://x", std::nullopt},
      {"vesk-server://paired", std::nullopt},
      {"://h.example", std::nullopt},
      {"https:h.example", std::nullopt},
      {"https:/h.example", "https://https"},
      {"h.example/a://b", std::nullopt},
      {"https://h.example:65536", std::nullopt},
      {"https://h.example:-1", std::nullopt},
      {"https://h.example:99999999999999999999", std::nullopt},
      {"https://h.example:8o", std::nullopt},
      {"https://h.example:+80", std::nullopt},
      {"https://exa mple.com", std::nullopt},
      {"https://h.example/a b", std::nullopt},
      {"https://%zz", std::nullopt},
      {"https://h%zz.example", std::nullopt},
      {"https://h.example/%zz", std::nullopt},
      {"https://h.example/%4", std::nullopt},
      {"https://h.example\\@evil", std::nullopt},
      {"https://h.ex<ample", std::nullopt},
      {"https://h.example\x01", std::nullopt},
      {"https://h.exa\x7fmple", std::nullopt},
      {"https://h.exa\tmple", std::nullopt},
      {"https://h.exa\nmple", std::nullopt},
      {"https://h\0.example"s, std::nullopt},
      {"https://h.example\0"s, std::nullopt},
      {"\0https://h.example"s, std::nullopt},
      {"https://h\u00e9.example", std::nullopt},
      {"https://h.example\u200b", std::nullopt},
      {"\xff\xfehttps://h.example", std::nullopt},
      {"https://h.example\xc0\x80", std::nullopt},
  });
}

TEST(NormalizeServer, KeepsThePercentEncodedHostAsWritten) {
  // The host is never decoded, so what the rule checked is what is used.
  expectAll({
      {"https://h%2Eexample", "https://h%2Eexample"},
      {"https://ex%41mple.com:8443/x", "https://ex%41mple.com:8443"},
      {"https://h%00.example", "https://h%00.example"},
  });
}

TEST(NormalizeServer, IgnoresUnicodeWhiteSpaceAndLineBreaksAtTheEnds) {
  expectAll({
      {" localhost:8787\n", "https://localhost:8787"},
      {"\t\r\nhttp://127.0.0.1:8787 \r\n", "http://127.0.0.1:8787"},
      {"\v\fh.example\x85", std::nullopt},  // a lone 0x85 byte is not U+0085
      {"\u0085h.example\u0085", "https://h.example"},
      {"\u00a0h.example\u00a0", "https://h.example"},
      {"\u1680\u2000\u200a\u202f\u205f\u3000h.example\u2028\u2029", "https://h.example"},
      {"\u3000http://[::1]:8787\u3000", "http://[::1]:8787"},
      // Not white space: a zero-width space and a byte-order mark.
      {"\u200bh.example", std::nullopt},
      {"\ufeffh.example", std::nullopt},
      // Inside the text, white space is no part of an address.
      {"h. example", std::nullopt},
      {"h.example\u00a0/x", std::nullopt},
  });
}

TEST(NormalizeServer, CopesWithVeryLongInput) {
  std::string host(1 << 20, 'a');
  EXPECT_EQ(normalizeServer(host), "https://" + host);
  EXPECT_EQ(normalizeServer("https://h.example/" + std::string(1 << 20, '/')), "https://h.example");
  EXPECT_FALSE(normalizeServer(std::string(1 << 20, ' ')));
  EXPECT_FALSE(normalizeServer(std::string(1 << 20, '[')));
  EXPECT_FALSE(normalizeServer("https://h.example:" + std::string(1 << 16, '9')));
}

}  // namespace
}  // namespace vesk
