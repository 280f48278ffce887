#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/scoped_override.hpp"
#include "base/url.hpp"

namespace vesk::appkit {

namespace testing_only {
class ScopedDefaultApplication;
class ScopedOpener;
}  // namespace testing_only

// The shared workspace's way of opening an address in the person's default
// application for it (a web page in the browser). On Linux it goes through
// GIO's default handler; tests put a recorder in its place
// (testing_only::ScopedOpener).
class Workspace {
 public:
  using Opener = std::function<bool(const std::string& url)>;

  static Workspace& shared();
  // Whether the system took the address.
  bool open(const Url& url);
  // The identifier of the application that would open the address (on Linux
  // the desktop entry id of the scheme's default handler, such as
  // "web-browser.desktop"); none when no application takes it.
  std::optional<std::string> applicationToOpen(const Url& url) const;

 private:
  friend class testing_only::ScopedDefaultApplication;
  friend class testing_only::ScopedOpener;
  Opener opener_;
  // Fixed by a test: the application answered for every address, if any.
  std::optional<std::optional<std::string>> fixedApplication_;
};

namespace testing_only {

// Fixes the application that opens every address for its scope (tests), and puts
// back the one fixed before, or the system's lookup, after it.
class ScopedDefaultApplication {
 public:
  explicit ScopedDefaultApplication(std::optional<std::string> application);

 private:
  ScopedOverride<std::optional<std::optional<std::string>>> override_;
};

// Hands every address to `opener` instead of the system for its scope (tests),
// and puts back the opener before it after.
class ScopedOpener {
 public:
  explicit ScopedOpener(Workspace::Opener opener);

 private:
  ScopedOverride<Workspace::Opener> override_;
};

}  // namespace testing_only
}  // namespace vesk::appkit
