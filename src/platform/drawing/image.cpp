/*
 * Keeps a drawing handler and runs it on each draw, passing back its result, or false when the
 * handler is empty.
 */
#include "platform/drawing/image.hpp"

namespace vesk::appkit {

Image::Image(Size size, bool flipped, DrawingHandler handler)
    : size_(size), flipped_(flipped), handler_(std::move(handler)) {}

bool Image::draw(const Rect& destination) const { return handler_ ? handler_(destination) : false; }

}  // namespace vesk::appkit
