#pragma once

#include <optional>
#include <vector>

#include "platform/ui/graphics.hpp"

namespace vesk::ui {

// A context that keeps every call, for tests.
class RecordingContext : public GraphicsContext {
 public:
  enum class Kind {
    saveState,
    restoreState,
    translate,
    scale,
    addPath,
    setLineWidth,
    setLineCap,
    setLineJoin,
    setMiterLimit,
    setStrokeColor,
    setFillColor,
    strokePath,
    fillPath,
    stroke,
    fill,
  };
  struct Call {
    Kind kind = Kind::saveState;
    double x = 0;
    double y = 0;
    std::optional<Path> path;
    std::optional<Color> color;
    std::optional<StrokeStyle> style;
    std::optional<LineCap> cap;
    std::optional<LineJoin> join;
  };

  void saveState() override;
  void restoreState() override;
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  void addPath(const Path& path) override;
  void setLineWidth(double width) override;
  void setLineCap(LineCap cap) override;
  void setLineJoin(LineJoin join) override;
  void setMiterLimit(double limit) override;
  void setStrokeColor(const Color& color) override;
  void setFillColor(const Color& color) override;
  void strokePath() override;
  void fillPath() override;
  void stroke(const Path& path, const Color& color, const StrokeStyle& style) override;
  void fill(const Path& path, const Color& color) override;

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> callsOf(Kind kind) const;

  // Where a point of the drawing lands after the translations and scales
  // recorded so far (in the order a Core Graphics context applies them).
  Point map(Point p) const;

 private:
  Call& record(Kind kind, double x = 0, double y = 0);
  std::vector<Call> calls_;
};

}  // namespace vesk::ui
