#include "base/file_manager.hpp"

#include <gio/gio.h>

namespace vesk {

std::string fileURI(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return text;
}

bool fileManagerShowItems(const std::vector<std::filesystem::path>& files) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    if (error) g_error_free(error);
    return false;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const auto& file : files) g_variant_builder_add(&uris, "s", fileURI(file).c_str());
  GVariant* result = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_object_unref(bus);
  if (!result) {
    if (error) g_error_free(error);
    return false;
  }
  g_variant_unref(result);
  return true;
}

}  // namespace vesk
