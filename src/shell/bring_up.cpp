/*
 * The process becomes regular before it is activated, so its menu bar comes forward too.
 */
#include "shell/bring_up.hpp"

#include "platform/appkit/application.hpp"

namespace vesk {

void bringUp() {
  auto& application = appkit::Application::shared();
  application.setActivationPolicy(appkit::ActivationPolicy::regular);
  application.activate(true);
}

}  // namespace vesk
