#pragma once

// The seam between the executable and the live desktop module (libvesk-live.so):
// every C entry point the module offers, declared once. The module's sources
// define them under these declarations, so a change of signature on either side
// fails to compile; the executable looks each one up by name with the type given
// here (`VESK_LIVE_ENTRY`, base/live_module.hpp), never with one deduced from its
// call. The web engine is a module of its own, loaded only with the first web
// view: base/live_web_entry_points.hpp.
//
// The module also calls back into the executable through its exported C++
// symbols (src/live/exports.list) and implements the interfaces of
// platform/appkit/live_parts.hpp, so it must come from the same build:
// `vesk_live_stamp` answers the build's stamp, and the loader refuses a module
// whose stamp is not its own.
//
// Ownership: an argument is borrowed, and its owner keeps it alive for as long as
// what the module made from it; a returned object is the caller's to delete
// unless its entry says the module keeps it. Every entry but `vesk_live_stamp`
// runs on the main thread, after `vesk_live_open` answered 1.

#define VESK_LIVE_EXPORT __attribute__((visibility("default")))

namespace vesk {
namespace appkit {
class LiveAlerts;
class LiveApplication;
class LiveStatusItem;
class LiveWindow;
class StatusItem;
class Window;
}  // namespace appkit
}  // namespace vesk

extern "C" {

// The stamp of the build the module comes from, a static text (VESK_LIVE_STAMP).
// Looked up before anything else of the module is called, so its signature never
// changes.
VESK_LIVE_EXPORT const char* vesk_live_stamp();

// Opens the display: 1 when it opened, 0 otherwise. Called once.
VESK_LIVE_EXPORT int vesk_live_open();

// A new live counterpart of `window`. The window owns it and deletes it, at the
// latest as it goes itself.
VESK_LIVE_EXPORT vesk::appkit::LiveWindow* vesk_live_window(vesk::appkit::Window* window);

// The dialogs that run alerts. The module keeps them for the life of the process:
// never deleted by the caller.
VESK_LIVE_EXPORT vesk::appkit::LiveAlerts* vesk_live_alerts();

// A new tray item for `item`. The status item owns it (deletes it when it leaves
// the status bar or goes).
VESK_LIVE_EXPORT vesk::appkit::LiveStatusItem* vesk_live_status_item(vesk::appkit::StatusItem* item);

// The application's side on the desktop and the session bus. The module keeps it
// for the life of the process: never deleted by the caller.
VESK_LIVE_EXPORT vesk::appkit::LiveApplication* vesk_live_application();

}  // extern "C"
