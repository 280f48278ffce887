/*
 * Defines the destructor that lets anchors be destroyed through this base.
 */
#include "platform/appkit/presentation_anchor.hpp"

namespace vesk::appkit {

PresentationAnchor::~PresentationAnchor() = default;

}  // namespace vesk::appkit
