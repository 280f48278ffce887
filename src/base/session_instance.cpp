#include "base/session_instance.hpp"

#include <gio/gio.h>

#include "base/errors.hpp"
#include "base/utf8.hpp"

namespace vesk {
namespace {

using StartedAgain = std::function<void(const std::vector<std::string>&)>;

StartedAgain& listener() {
  static StartedAgain heard;
  return heard;
}

void onOpen(GApplication*, GFile** files, gint count, gchar*, gpointer) {
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    if (uri) urls.emplace_back(uri);
    g_free(uri);
  }
  if (listener()) listener()(urls);
}

void onActivate(GApplication*, gpointer) {
  if (listener()) listener()({});
}

// Where GApplication publishes the copy's object: the id with "." as "/" and "-" as "_".
std::string objectPath(const std::string& identifier) {
  std::string path = "/" + identifier;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

[[noreturn]] void notAnswered(GError* error, bool withURLs) {
  std::string why = error && error->message ? error->message : "no answer";
  g_clear_error(&error);
  throw Error("another Vesk is running but does not answer on the session bus (" + why + ")" +
              (withURLs ? ": the vesk:// address was not handed over to it" : ""));
}

// Open (with URLs) or Activate on the first copy, waiting for its answer so that a
// hand-over that did not arrive is told, not lost.
void handOver(GDBusConnection* bus, const std::string& identifier, const std::vector<std::string>& urls,
              bool comeForward) {
  if (urls.empty() && !comeForward) return;
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
  GVariant* parameters = nullptr;
  if (urls.empty()) {
    parameters = g_variant_new("(a{sv})", &platform);
  } else {
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& url : urls) g_variant_builder_add(&uris, "s", url.c_str());
    parameters = g_variant_new("(assa{sv})", &uris, "", &platform);
  }
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, identifier.c_str(), objectPath(identifier).c_str(),
                                                "org.gtk.Application", urls.empty() ? "Activate" : "Open", parameters,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (!reply) notAnswered(error, !urls.empty());
  g_variant_unref(reply);
}

}  // namespace

InstanceClaim claimSessionInstance(const std::string& identifier, const std::vector<std::string>& urls,
                                   bool comeForward, StartedAgain startedAgain) {
  if (!g_application_id_is_valid(identifier.c_str())) return InstanceClaim::alone;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return InstanceClaim::alone;
  }
  std::vector<std::string> handed;
  for (const auto& url : urls) {
    if (isValidUTF8(url)) handed.push_back(url);
  }

  // Kept for the life of the process: the first copy's name lives as long as it.
  static GApplication* application = nullptr;
  g_clear_object(&application);
  application = g_application_new(identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
  // With the bus there, a failed registration means the name's holder did not
  // answer (the registration asks it for its actions): never a second copy.
  if (!g_application_register(application, nullptr, &error)) {
    g_object_unref(bus);
    notAnswered(error, !handed.empty());
  }
  if (!g_application_get_is_remote(application)) {
    listener() = std::move(startedAgain);
    g_signal_connect(application, "open", G_CALLBACK(onOpen), nullptr);
    g_signal_connect(application, "activate", G_CALLBACK(onActivate), nullptr);
    g_application_hold(application);
    g_object_unref(bus);
    return InstanceClaim::first;
  }
  try {
    handOver(bus, identifier, handed, comeForward);
  } catch (...) {
    g_object_unref(bus);
    throw;
  }
  g_object_unref(bus);
  return InstanceClaim::handedOver;
}

}  // namespace vesk
