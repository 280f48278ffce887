// The desktop's dark or light preference as the application's appearance. (The
// one running copy on the session bus is base/session_instance, display or not.)
#include <gtk/gtk.h>

#include <string>

#include "base/live_entry_points.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/live_parts.hpp"

namespace vesk::live {
namespace {

// Dark when either the preference flag is set or the theme's name has a dark ending; without
// settings, as when there is no display, it answers light.
bool prefersDark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  // The name read from the settings is a copy owned here, freed before any return.
  g_free(theme);
  if (dark) return true;
  // A theme's dark variant is named after it ("Adwaita-dark", "Theme:dark").
  auto endsWith = [&](const std::string& end) {
    // The length check keeps the pointer from starting before the name. For "Adwaita-dark" (12
    // characters) and "-dark" (5), the comparison starts at offset 7 and ignores ASCII case.
    return name.size() >= end.size() && g_ascii_strcasecmp(name.c_str() + name.size() - end.size(), end.c_str()) == 0;
  };
  return endsWith("-dark") || endsWith(":dark") || endsWith("_dark");
}

void applyAppearance() {
  auto& application = appkit::Application::shared();
  appkit::Appearance wanted = prefersDark() ? appkit::Appearance::dark() : appkit::Appearance::light();
  // Sets only a real change, since one theme switch may notify for both settings.
  if (!(application.effectiveAppearance() == wanted)) application.setEffectiveAppearance(wanted);
}

void onAppearance(GObject*, GParamSpec*, gpointer) { applyAppearance(); }

class DesktopApplication : public appkit::LiveApplication {
 public:
  void followAppearance() override {
    GtkSettings* settings = gtk_settings_get_default();
    // Leaves `following_` false, so a later call can still connect.
    if (!settings) return;
    applyAppearance();
    // A repeated call refreshes the appearance but connects no second pair of handlers.
    if (following_) return;
    following_ = true;
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onAppearance), nullptr);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onAppearance), nullptr);
  }

 private:
  bool following_ = false;
};

}  // namespace
}  // namespace vesk::live

extern "C" __attribute__((visibility("default"))) vesk::appkit::LiveApplication* vesk_live_application() {
  static vesk::live::DesktopApplication application;
  return &application;
}
