// The entry of the live web engine module: the executable loads it with the first
// web view or data store on a display, once the desktop module opened that
// display, and checks its stamp before using any of its parts.
#include "base/live_web_entry_points.hpp"

extern "C" const char* vesk_live_web_stamp() { return VESK_LIVE_STAMP; }
