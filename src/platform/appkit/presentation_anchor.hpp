#pragma once

namespace vesk::appkit {

// A window a system sheet can be shown over. The application's windows are anchors;
// a plain one is a new window that is never shown.
class PresentationAnchor {
 public:
  virtual ~PresentationAnchor();
};

}  // namespace vesk::appkit
