/*
 * Clamps after stepping, so zooming in from 2.95 gives 3.0.
 */
#include "web/page_commands.hpp"

#include <algorithm>

namespace vesk {

double zoomedIn(double zoom) { return std::min(zoom + 0.1, 3.0); }
double zoomedOut(double zoom) { return std::max(zoom - 0.1, 0.5); }

}  // namespace vesk
