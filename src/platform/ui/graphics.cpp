/*
 * Builds vector paths by appending elements, each call returning the path so that calls chain, and
 * keeps the current drawing context in a thread-local pointer, so a context made current on one
 * thread is not seen on another.
 */
#include "platform/ui/graphics.hpp"

namespace vesk::ui {
namespace {

thread_local GraphicsContext* currentContext = nullptr;

}  // namespace

Path& Path::move(Point to) {
  elements_.push_back({Op::move, to, {}, {}});
  return *this;
}

Path& Path::line(Point to) {
  elements_.push_back({Op::line, to, {}, {}});
  return *this;
}

Path& Path::curve(Point to, Point control1, Point control2) {
  elements_.push_back({Op::curve, to, control1, control2});
  return *this;
}

Path& Path::close() {
  elements_.push_back({Op::close, {}, {}, {}});
  return *this;
}

GraphicsContext::~GraphicsContext() = default;

GraphicsContext* GraphicsContext::current() { return currentContext; }

ScopedGraphicsContext::ScopedGraphicsContext(GraphicsContext& context) : override_(currentContext, &context) {}

}  // namespace vesk::ui
