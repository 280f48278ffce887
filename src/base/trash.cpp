/*
 * Moves one path to the desktop trash through GIO and throws an Error with GIO's message when that
 * fails.
 */
#include "base/trash.hpp"

#include <gio/gio.h>

#include <string>

#include "base/errors.hpp"

namespace vesk {

void trashItem(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean trashed = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (trashed) return;
  // Copied before g_error_free releases the text.
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  throw Error("couldn't move " + path.string() + " to the Trash: " + message);
}

}  // namespace vesk
