#pragma once

#include <string>

#include <cairo.h>

#include "platform/ui/view.hpp"

namespace vesk::render {

// Draws the named system symbol as a vector stand-in filling `frame` (the box
// the layout gave it for `font`), in the current source colour: filled circles
// with their mark cut out, chevrons and the arrow into a rounded square as
// strokes of the font's weight. A name without a stand-in shows as a dashed box,
// so a new symbol does not go unnoticed in the pictures.
void paintSymbol(cairo_t* cr, const std::string& name, const ui::Rect& frame, const ui::Font& font);

}  // namespace vesk::render
