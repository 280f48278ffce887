/*
 * Sample inputs are run through the app's rules and compared with answers written out beside them;
 * a mismatch is counted by the Run under the row's label. The groups pass nothing on to each
 * other. Most depend on their inputs alone, while checkReleasePlaces and checkIdentity also ask
 * the machine they run on. Anything that may throw, such as url, belongs in a row written as a
 * lambda, since Run::check catches exceptions only there.
 */
#include "selftest/rule_checks.hpp"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

#include "base/url.hpp"
#include "core/device_sign_in.hpp"
#include "core/mover.hpp"
#include "core/session_cookie.hpp"
#include "core/update_policy.hpp"
#include "foundation/constants.hpp"
#include "foundation/identity.hpp"
#include "foundation/keychain.hpp"
#include "foundation/normalize_server.hpp"
#include "foundation/parse_callback.hpp"
#include "foundation/paths.hpp"
#include "platform/web/web_preferences.hpp"
#include "selftest/fixtures.hpp"
#include "web/web_helpers.hpp"
#include "web/web_window.hpp"

namespace vesk::SelfTest {
namespace {

// The cases' addresses are fixed, well-formed texts; one that did not parse fails its row.
Url url(const std::string& text) {
  auto parsed = Url::parse(text);
  // Thrown inside a lambda row, this becomes that row's failure; in a plain bool argument it would
  // leave the whole group.
  if (!parsed) throw std::invalid_argument("not a URL: " + text);
  return *parsed;
}

void checkServerAddresses(Run& run) {
  const std::string https = "https://" + H();
  run.check(normalizeServer(H()) == https, "a bare host gets https");
  // Path and final slash both go, so one server typed in different ways gives one address.
  run.check(normalizeServer(https + "/some/path/") == https, "the path goes");
  // Plain http is kept for the loopback address, port included; the next row refuses it for the
  // default host.
  run.check(normalizeServer("http://127.0.0.1:8787") == "http://127.0.0.1:8787", "plain http to this Mac");
  run.check(normalizeServer("http://" + H()) == std::nullopt, "never plain http elsewhere");
  run.check("not an address", [] { return !normalizeServer("ftp://x") && !normalizeServer("  "); });
  // The account is the address without its scheme.
  run.check(keychainAccount(https) == H(), "the Keychain account");
}

void checkPageRendering(Run& run) {
  run.check("the page at the display's rate (WebKit's near-60 fps feature off)", [] {
    WebPreferences preferences;
    return WebWindow::renderAtDisplayRate(preferences);
  });
}

void checkCallbacks(Run& run) {
  // The %2B must arrive as a plus sign, which shows that the values are percent-decoded.
  run.check(parseCallback("vesk-server://paired?pair=abc_DEF-123&grant=g%2Bx") == PairingCallback{"abc_DEF-123", "g+x"},
            "the callback");
  run.check(parseCallback("vesk://paired?pair=a&grant=b") == std::nullopt, "another app's callback");
  run.check(parseCallback("vesk-server://paired?pair=a") == std::nullopt, "no grant");
}

void checkSignInReturns(Run& run) {
  run.check("the sign-in's way back", [] {
    return parseSignInReturn(url("vesk://paired?pair=p_1&grant=g%2Bx")) == SignInReturn{"p_1", "g+x"};
  });
  run.check("a sign-in that ended", [] {
    // An ended sign-in still parses, but without a grant, so callers have to test the grant and
    // not just the result. parseCallback, by contrast, refuses an address without one.
    auto back = parseSignInReturn(url("vesk://paired?pair=p_1&error=ended"));
    return back && !back->grant;
  });
  // The two parsers take different schemes, vesk-server and vesk, and each refuses the other's.
  // The pair is required here even when a grant is present.
  run.check("not the sign-in's", [] {
    return !parseSignInReturn(url("vesk-server://paired?pair=a&grant=b")) &&
           !parseSignInReturn(url("vesk://paired?grant=b"));
  });
}

void checkVersionsAndOffers(Run& run) {
  // As text, 2.9.0 would sort after 2.10.0. A missing part counts as zero, so 2.97 equals 2.97.0.
  run.check("versions compare by number", [] {
    return compareVersions("2.97.0", "2.96.10") == 1 && compareVersions("2.97", "2.97.0") == 0 &&
           compareVersions("2.9.0", "2.10.0") == -1;
  });

  // The running build that the offers below are measured against. At an equal version the source
  // decides: "new" is an update, "old" is this same build.
  const std::string running = "2.97.0";
  const std::optional<std::string> source = "old";
  run.check(shouldUpdate(info("2.97.0", "new", "Vesk.dmg"), running, source), "another build of the same version");
  run.check(shouldUpdate(info("2.98.0", "new", "Vesk.dmg"), running, source), "a newer version");
  // A different source does not help an offer whose version is lower.
  run.check(!shouldUpdate(info("2.96.0", "new", "Vesk.dmg"), running, source), "never an older one");
  run.check(!shouldUpdate(info("2.97.0", "old", "Vesk.dmg"), running, source), "not this very build");
  run.check(!shouldUpdate(info("2.98.0", "new", "Vesk.zip"), running, source), "a DMG only");
  run.check(!shouldUpdate(info("2.98.0", "new", "Vesk.dmg"), running, std::nullopt), "not outside a built app");
  // The offers made by info require 14.0, so 13.6.0 is refused, and 14.0.0 shows that the limit
  // itself is allowed.
  run.check("never a build this Mac's macOS doesn't run", [&] {
    const MacAppInfo offer = info("2.98.0", "new", "Vesk.dmg");
    return !shouldUpdate(offer, running, source, "13.6.0") && shouldUpdate(offer, running, source, "14.0.0");
  });
}

void checkSessionCookie(Run& run) {
  run.check("the session's cookie, never on disk", [] {
    // The __Host- prefix makes browsers insist on Secure and the path /, so both must survive the
    // conversion. The domain is to come from the server's address.
    SessionCookieSpec spec("__Host-vesk_session", "v1", "/", true, true, "Lax", 600, std::nullopt);
    auto cookie = sessionCookie(spec, "https://" + H());
    return cookie && cookie->domain == H() && cookie->secure && cookie->httpOnly && cookie->path == "/" &&
           cookie->isSessionOnly() && !cookie->expiresDate;
  });
}

// The home of the password database's entry for this user id; empty without one.
std::string passwordDatabaseHomeOfUser() {
  // getpwuid may reuse its storage on the next call, so the home is copied into a string before
  // returning. The HOME variable plays no part here.
  const passwd* entry = ::getpwuid(::getuid());
  if (!entry || !entry->pw_dir) return "";
  return entry->pw_dir;
}

void checkReleasePlaces(Run& run) {
  run.check("a release build's own places", [] {
    // Wrapping the constant in a std::string compares the texts themselves, even where the
    // constant is a C string.
    if (std::string(KEYCHAIN_SERVICE) != "ai.zyv.vesk-mac.worker") return false;
    if (std::string(DEVICE_SERVICE) != "ai.zyv.vesk-mac.device") return false;
    const std::string home = passwordDatabaseHomeOfUser();
    // An empty home fails the row, so a missing database entry cannot pass by matching an empty
    // path.
    return !home.empty() && Paths().home.string() == home;
  });
}

// An inline script ends at the first </script>, even within a string, so the sequence "</" must
// not appear in the result.
void checkScriptTexts(Run& run) {
  run.check("a JavaScript string",
            [] { return jsString("a\"b") == "\"a\\\"b\"" && jsString("</script>").find("</") == std::string::npos; });
  // An explicit port belongs to the origin and stays.
  run.check("the origin", [] {
    const std::string https = "https://" + H();
    return originOf(https) == https && originOf("http://127.0.0.1:8787") == "http://127.0.0.1:8787";
  });
}

void checkMove(Run& run) {
  // The third path is where macOS runs a translocated app from, which has to count as needing the
  // move as much as Downloads does.
  run.check("where Vesk may stay", [] {
    return Mover::needsMove("/Users/x/Downloads/Vesk.app") && !Mover::needsMove("/Applications/Vesk.app") &&
           Mover::needsMove("/private/var/folders/x/AppTranslocation/A/d/Vesk.app");
  });
}

void checkIdentity(Run& run) {
  run.check("the machine id is a stable hash", [] {
    // The length is tested first, because two empty ids would also be equal.
    if (machineID().size() != 64) return false;
    return machineID() == machineID();
  });
}

}  // namespace

void checkRules(Run& run) {
  checkServerAddresses(run);
  checkPageRendering(run);
  checkCallbacks(run);
  checkSignInReturns(run);
  checkVersionsAndOffers(run);
  checkSessionCookie(run);
  checkReleasePlaces(run);
  checkScriptTexts(run);
  checkMove(run);
  checkIdentity(run);
}

}  // namespace vesk::SelfTest
