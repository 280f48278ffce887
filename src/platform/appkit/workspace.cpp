#include "platform/appkit/workspace.hpp"

#include <gio/gio.h>

#include <memory>

namespace vesk::appkit {
namespace {

bool openWithSystem(const std::string& url) {
  GError* error = nullptr;
  gboolean opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return opened == TRUE;
}

}  // namespace

Workspace& Workspace::shared() {
  static Workspace workspace;
  return workspace;
}

bool Workspace::open(const Url& url) {
  std::string text = url.toString();
  return opener_ ? opener_(text) : openWithSystem(text);
}

std::optional<std::string> Workspace::applicationToOpen(const Url& url) const {
  if (fixedApplication_) return application_;
  if (!url.scheme) return std::nullopt;
  std::unique_ptr<GAppInfo, decltype(&g_object_unref)> app(g_app_info_get_default_for_uri_scheme(url.scheme->c_str()),
                                                           &g_object_unref);
  if (!app) return std::nullopt;
  const char* id = g_app_info_get_id(app.get());
  if (!id) return std::nullopt;
  return std::string(id);
}

void Workspace::setDefaultApplication(std::optional<std::string> application) {
  fixedApplication_ = true;
  application_ = std::move(application);
}

void Workspace::resetDefaultApplication() {
  fixedApplication_ = false;
  application_.reset();
}

RecordingWorkspace::RecordingWorkspace() {
  Workspace::shared().setOpener([this](const std::string& url) {
    opened_.push_back(url);
    return true;
  });
}

RecordingWorkspace::~RecordingWorkspace() { Workspace::shared().setOpener(nullptr); }

}  // namespace vesk::appkit
