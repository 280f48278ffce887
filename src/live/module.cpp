// The entry of the live desktop module: the executable loads it on a display and
// asks it to open that display before using any of its parts.
#include <gtk/gtk.h>

extern "C" __attribute__((visibility("default"))) int vesk_live_open() {
  return gtk_init_check(nullptr, nullptr) ? 1 : 0;
}
