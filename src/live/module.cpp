// The entry of the live desktop module: the executable loads it on a display,
// checks its stamp and asks it to open that display before using any of its parts.
#include <gtk/gtk.h>

#include "base/live_entry_points.hpp"

extern "C" const char* vesk_live_stamp() { return VESK_LIVE_STAMP; }

extern "C" int vesk_live_open() { return gtk_init_check(nullptr, nullptr) ? 1 : 0; }
