/*
 * Defines the destructor that lets views be destroyed through the base.
 */
#include "platform/appkit/view.hpp"

namespace vesk::appkit {

View::~View() = default;

}  // namespace vesk::appkit
