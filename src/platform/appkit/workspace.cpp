/*
 * Opens addresses and looks up their default application, unless a replacement is set on the one
 * shared object, where it holds for the whole process.
 */
#include "platform/appkit/workspace.hpp"

#include "base/installed_applications.hpp"

namespace vesk::appkit {

Workspace& Workspace::shared() {
  static Workspace workspace;
  return workspace;
}

bool Workspace::open(const Url& url) {
  std::string text = url.toString();
  return opener_ ? opener_(text) : openWithDefaultApplication(text);
}

std::optional<std::string> Workspace::applicationToOpen(const Url& url) const {
  // The outer optional says whether an answer is fixed, the inner one is that answer: a fixed
  // nullopt reports no application without any lookup.
  if (fixedApplication_) return *fixedApplication_;
  if (!url.scheme) return std::nullopt;
  return defaultApplicationForScheme(*url.scheme);
}

namespace testing_only {

ScopedDefaultApplication::ScopedDefaultApplication(std::optional<std::string> application)
    : override_(Workspace::shared().fixedApplication_,
                std::optional<std::optional<std::string>>(std::move(application))) {}

ScopedOpener::ScopedOpener(Workspace::Opener opener) : override_(Workspace::shared().opener_, std::move(opener)) {}

}  // namespace testing_only
}  // namespace vesk::appkit
