#include "base/installed_applications.hpp"

#include <gio/gio.h>

namespace vesk {

std::optional<std::string> installedApplicationName(const std::string& id) {
  std::optional<std::string> name;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item; item = item->next) {
    auto* info = static_cast<GAppInfo*>(item->data);
    const char* entry = g_app_info_get_id(info);
    const char* display = g_app_info_get_display_name(info);
    if (!name && entry && display && id == entry) name = std::string(display);
  }
  g_list_free_full(all, g_object_unref);
  return name;
}

}  // namespace vesk
