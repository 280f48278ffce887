#pragma once

// The seam between the executable and the live web engine module
// (libvesk-live-web.so, beside libvesk-live.so): every C entry point it offers,
// declared once, in the style of base/live_entry_points.hpp. It holds the web
// engine, the engine's data stores and the page relay, and is kept apart from the
// desktop module because the engine's libraries (WebKitGTK, JavaScriptCore,
// GStreamer) take several times longer to load than GTK alone: the sign-in window
// and the status item never need them. The executable looks each entry up with
// `VESK_LIVE_WEB_ENTRY` (base/live_module.hpp), which loads the module with the
// first web view or data store made on a display, after the desktop module
// opened it.
//
// The module calls back into the executable through its exported C++ symbols and
// implements the interfaces of platform/web/web_engine.hpp, so it must come from
// the same build: `vesk_live_web_stamp` answers the build's stamp, and the loader
// refuses a module whose stamp is not its own (the web views then run headless).
//
// Ownership as in base/live_entry_points.hpp: an argument is borrowed; a returned
// object is the caller's to delete. Every entry but `vesk_live_web_stamp` runs on
// the main thread.

#include "base/live_entry_points.hpp"

namespace vesk {
class DataStoreEngine;
class WebEngine;
class WebView;
}  // namespace vesk

extern "C" {

// The stamp of the build the module comes from, a static text (VESK_LIVE_STAMP).
// Looked up before anything else of the module is called, so its signature never
// changes.
VESK_LIVE_EXPORT const char* vesk_live_web_stamp();

// A new page engine behind `view`. The web view owns it and deletes it as it goes
// itself.
VESK_LIVE_EXPORT vesk::WebEngine* vesk_live_make_web_engine(vesk::WebView* view);

// A new cookie jar and data store: `persistent` with the two folders (borrowed for
// the call only; null when not persistent), otherwise in memory. The website data
// store that asked owns it.
VESK_LIVE_EXPORT vesk::DataStoreEngine* vesk_live_make_data_store_engine(bool persistent, const char* dataFolder,
                                                                         const char* cacheFolder);

}  // extern "C"
