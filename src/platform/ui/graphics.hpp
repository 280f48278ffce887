#pragma once

#include <optional>
#include <vector>

#include "base/scoped_override.hpp"
#include "platform/drawing/color.hpp"
#include "platform/drawing/geometry.hpp"

namespace vesk::ui {

using appkit::Point;
using appkit::Rect;
using appkit::Size;

// A vector path: moves, lines, cubic curves and closes.
class Path {
 public:
  enum class Op { move, line, curve, close };
  struct Element {
    Op op;
    Point to;
    Point control1;
    Point control2;
    bool operator==(const Element&) const = default;
  };

  Path& move(Point to);
  Path& line(Point to);
  Path& curve(Point to, Point control1, Point control2);
  Path& close();

  const std::vector<Element>& elements() const { return elements_; }
  bool operator==(const Path&) const = default;

 private:
  std::vector<Element> elements_;
};

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };

struct StrokeStyle {
  double lineWidth = 1;
  LineCap lineCap = LineCap::butt;
  LineJoin lineJoin = LineJoin::miter;
  double miterLimit = 10;
  bool operator==(const StrokeStyle&) const = default;
};

// The drawing surface handed to canvases and image drawing handlers. Both the
// declarative canvas calls (stroke a path with a colour and style) and the
// lower-level state calls (line width, caps, stroke colour, stroke the current
// path) are here; a renderer implements them, tests record them
// (testing/recording_context.hpp).
class GraphicsContext {
 public:
  virtual ~GraphicsContext();

  virtual void saveState() = 0;
  virtual void restoreState() = 0;
  virtual void translate(double dx, double dy) = 0;
  virtual void scale(double sx, double sy) = 0;

  virtual void addPath(const Path& path) = 0;
  virtual void setLineWidth(double width) = 0;
  virtual void setLineCap(LineCap cap) = 0;
  virtual void setLineJoin(LineJoin join) = 0;
  virtual void setMiterLimit(double limit) = 0;
  virtual void setStrokeColor(const Color& color) = 0;
  virtual void setFillColor(const Color& color) = 0;
  virtual void strokePath() = 0;
  virtual void fillPath() = 0;

  virtual void stroke(const Path& path, const Color& color, const StrokeStyle& style) = 0;
  virtual void fill(const Path& path, const Color& color) = 0;

  // The context drawing is going to now, as AppKit's current graphics context;
  // none outside a drawing pass.
  static GraphicsContext* current();
};

// Makes a context current for its scope.
class ScopedGraphicsContext {
 public:
  explicit ScopedGraphicsContext(GraphicsContext& context);

 private:
  ScopedOverride<GraphicsContext*> override_;
};

}  // namespace vesk::ui
