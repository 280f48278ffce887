#pragma once

namespace vesk::appkit {

// Lengths are in points. Window coordinates grow upwards from the bottom-left
// corner, as on the Mac; the declarative views measure from the top-left.
struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;
  bool operator==(const Rect&) const = default;

  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  double width() const { return size.width; }
  double height() const { return size.height; }
};

inline Rect makeRect(double x, double y, double width, double height) { return Rect{{x, y}, {width, height}}; }

}  // namespace vesk::appkit
