#include "platform/appkit/workspace.hpp"

#include <gio/gio.h>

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

RecordingWorkspace::RecordingWorkspace() {
  Workspace::shared().setOpener([this](const std::string& url) {
    opened_.push_back(url);
    return true;
  });
}

RecordingWorkspace::~RecordingWorkspace() { Workspace::shared().setOpener(nullptr); }

}  // namespace vesk::appkit
