/*
 * Turns drawing calls into entries of one list, in call order, and draws nothing itself. The
 * overrides share one helper that stores the kind and up to two numbers, then hands the new entry
 * back so that paths, colours and styles can be filled in. The queries read that list afterwards.
 */
#include "testing/recording_context.hpp"

namespace vesk::ui {

// The returned reference points into the vector, so it holds only until the next record, which may
// move the entries. The callers here fill it in before they return.
RecordingContext::Call& RecordingContext::record(Kind kind, double x, double y) {
  Call call;
  call.kind = kind;
  call.x = x;
  call.y = y;
  calls_.push_back(std::move(call));
  return calls_.back();
}

void RecordingContext::saveState() { record(Kind::saveState); }
void RecordingContext::restoreState() { record(Kind::restoreState); }
void RecordingContext::translate(double dx, double dy) { record(Kind::translate, dx, dy); }
void RecordingContext::scale(double sx, double sy) { record(Kind::scale, sx, sy); }
void RecordingContext::addPath(const Path& path) { record(Kind::addPath).path = path; }
// A single number is kept in x, and y stays 0.
void RecordingContext::setLineWidth(double width) { record(Kind::setLineWidth, width); }
void RecordingContext::setLineCap(LineCap cap) { record(Kind::setLineCap).cap = cap; }
void RecordingContext::setLineJoin(LineJoin join) { record(Kind::setLineJoin).join = join; }
void RecordingContext::setMiterLimit(double limit) { record(Kind::setMiterLimit, limit); }
void RecordingContext::setStrokeColor(const Color& color) { record(Kind::setStrokeColor).color = color; }
void RecordingContext::setFillColor(const Color& color) { record(Kind::setFillColor).color = color; }
void RecordingContext::strokePath() { record(Kind::strokePath); }
void RecordingContext::fillPath() { record(Kind::fillPath); }

void RecordingContext::stroke(const Path& path, const Color& color, const StrokeStyle& style) {
  Call& call = record(Kind::stroke);
  call.path = path;
  call.color = color;
  call.style = style;
}

void RecordingContext::fill(const Path& path, const Color& color) {
  Call& call = record(Kind::fill);
  call.path = path;
  call.color = color;
}

// The result holds copies in recorded order, so later drawing does not change it.
std::vector<RecordingContext::Call> RecordingContext::callsOf(Kind kind) const {
  std::vector<Call> result;
  for (const Call& call : calls_) {
    if (call.kind == kind) result.push_back(call);
  }
  return result;
}

Point RecordingContext::map(Point p) const {
  // Each call changes the user space: the last one recorded applies to the point
  // first, so walk backwards from the end.
  for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
    // After translate(10, 0) and scale(2, 2), the point (3, 4) becomes (6, 8) here first, then
    // (16, 8). The other kinds leave the point as it is.
    if (it->kind == Kind::translate) {
      p.x += it->x;
      p.y += it->y;
    } else if (it->kind == Kind::scale) {
      p.x *= it->x;
      p.y *= it->y;
    }
  }
  return p;
}

}  // namespace vesk::ui
