#pragma once

#include "platform/appkit/presentation_anchor.hpp"

namespace vesk {

// The sign-in and passkey sheets are shown over one of the application's windows.
using PresentationAnchor = appkit::PresentationAnchor;

}  // namespace vesk
