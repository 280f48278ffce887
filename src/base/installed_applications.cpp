/*
 * Asks GIO for the desktop's installed applications and default handlers, copying the strings it
 * returns before the GLib objects that own them are released.
 */
#include "base/installed_applications.hpp"

#include <gio/gio.h>

#include <memory>

namespace vesk {

std::optional<std::string> installedApplicationName(const std::string& id) {
  std::optional<std::string> name;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    const char* entry = g_app_info_get_id(info);
    const char* display = g_app_info_get_display_name(info);
    // The first match wins; later entries are still walked but cannot replace it.
    if (!name && entry && display && id == entry) name = std::string(display);
  }
  g_list_free_full(all, g_object_unref);
  return name;
}

std::optional<std::string> defaultApplicationForScheme(const std::string& scheme) {
  // unique_ptr skips its deleter when empty, so a scheme without a handler never reaches
  // g_object_unref with null.
  std::unique_ptr<GAppInfo, decltype(&g_object_unref)> app(g_app_info_get_default_for_uri_scheme(scheme.c_str()),
                                                           &g_object_unref);
  if (!app) return std::nullopt;
  // GIO may have no id for an application, and std::string cannot be built from null.
  const char* id = g_app_info_get_id(app.get());
  if (!id) return std::nullopt;
  return std::string(id);
}

bool openWithDefaultApplication(const std::string& uri) {
  GError* error = nullptr;
  gboolean opened = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return opened == TRUE;
}

}  // namespace vesk
