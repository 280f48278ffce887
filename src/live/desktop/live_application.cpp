// The one running copy on the session bus, and the desktop's dark or light
// preference as the application's appearance.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "base/live_entry_points.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/live_parts.hpp"

namespace vesk::live {
namespace {

bool prefersDark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  if (dark) return true;
  // A theme's dark variant is named after it ("Adwaita-dark", "Theme:dark").
  auto endsWith = [&](const std::string& end) {
    return name.size() >= end.size() && g_ascii_strcasecmp(name.c_str() + name.size() - end.size(), end.c_str()) == 0;
  };
  return endsWith("-dark") || endsWith(":dark") || endsWith("_dark");
}

void applyAppearance() {
  auto& application = appkit::Application::shared();
  appkit::Appearance wanted = prefersDark() ? appkit::Appearance::dark() : appkit::Appearance::light();
  if (!(application.effectiveAppearance() == wanted)) application.setEffectiveAppearance(wanted);
}

void onAppearance(GObject*, GParamSpec*, gpointer) { applyAppearance(); }

// The first copy hears later starts: the URLs they were given, or none.
void onOpen(GApplication*, GFile** files, gint count, gchar*, gpointer) {
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (uri) urls.emplace_back(uri);
    g_free(uri);
  }
  appkit::Application::shared().startedAgain(urls);
}

void onActivate(GApplication*, gpointer) { appkit::Application::shared().startedAgain({}); }

class BusApplication : public appkit::LiveApplication {
 public:
  bool claimInstance(const std::string& identifier, const std::vector<std::string>& urls,
                     bool comeForward) override {
    if (!g_application_id_is_valid(identifier.c_str())) return true;
    application_ = g_application_new(identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    GError* error = nullptr;
    if (!g_application_register(application_, nullptr, &error)) {
      // No session bus: this copy runs on its own.
      g_clear_error(&error);
      return true;
    }
    if (!g_application_get_is_remote(application_)) {
      g_signal_connect(application_, "open", G_CALLBACK(onOpen), nullptr);
      g_signal_connect(application_, "activate", G_CALLBACK(onActivate), nullptr);
      g_application_hold(application_);
      return true;
    }
    handOver(urls, comeForward);
    return false;
  }

  void followAppearance() override {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    applyAppearance();
    if (following_) return;
    following_ = true;
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(onAppearance), nullptr);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(onAppearance), nullptr);
  }

 private:
  // A later copy: its URLs go to the first copy, which opens them; without any,
  // the first copy may come forward. The messages are on the bus before this
  // copy ends.
  void handOver(const std::vector<std::string>& urls, bool comeForward) {
    if (!urls.empty()) {
      std::vector<GFile*> files;
      for (const auto& url : urls) files.push_back(g_file_new_for_uri(url.c_str()));
      g_application_open(application_, files.data(), static_cast<gint>(files.size()), "");
      for (GFile* file : files) g_object_unref(file);
    } else if (comeForward) {
      g_application_activate(application_);
    }
    if (GDBusConnection* bus = g_application_get_dbus_connection(application_)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
  }

  GApplication* application_ = nullptr;
  bool following_ = false;
};

}  // namespace
}  // namespace vesk::live

extern "C" __attribute__((visibility("default"))) vesk::appkit::LiveApplication* vesk_live_application() {
  static vesk::live::BusApplication application;
  return &application;
}
