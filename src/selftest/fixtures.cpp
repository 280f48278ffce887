/*
 * Each shared text is built on its first use and returned by reference, so it stays valid for the
 * rest of the run.
 */
#include "selftest/fixtures.hpp"

#include "base/url.hpp"
#include "foundation/constants.hpp"

namespace vesk::SelfTest {

// A default server that does not parse, or has no host, gives an empty text instead of an
// exception.
const std::string& H() {
  static const std::string host = Url::parse(DEFAULT_SERVER).value_or(Url{}).host.value_or("");
  return host;
}

const std::string& V() {
  static const std::string origin = "https://vault." + H();
  return origin;
}

const std::string& P() {
  static const std::string site = "id.passkey-site.test";
  return site;
}

const std::string& S() {
  static const std::string domain = "passkey-site.test";
  return domain;
}

const std::string& N() {
  static const std::string name = "Mara";
  return name;
}

MacAppInfo info(const std::string& version, const std::string& source, const std::string& name) {
  return MacAppInfo(true, name, version, 1, std::string(64, 'a'), std::string(16, 'b'), source, "/download/mac?build=b",
                    "14.0");
}

}  // namespace vesk::SelfTest
