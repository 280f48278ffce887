/*
 * Defines the window anchor's destructor out of line, through its alias.
 */
#include "platform/auth/presentation_anchor.hpp"

namespace vesk {

PresentationAnchor::~PresentationAnchor() = default;

}  // namespace vesk
