#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/kit.hpp"
#include "platform/render/layout.hpp"
#include "platform/render/symbols.hpp"
#include "platform/ui/hosting_view.hpp"
#include "render/snapshot.hpp"
#include "render/symbol_painter.hpp"
#include "screens/scenes.hpp"
#include "support/scratch_home.hpp"

namespace vesk::screens {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

struct Pixel {
  int red;
  int green;
  int blue;
  int alpha = 255;
};

Pixel pixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[x];
  return Pixel{static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
               static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24)};
}

void expectPixel(const Pixel& actual, const ui::RGBA& expected, const std::string& where) {
  EXPECT_NEAR(actual.red, expected.red * 255, 1.5) << where;
  EXPECT_NEAR(actual.green, expected.green * 255, 1.5) << where;
  EXPECT_NEAR(actual.blue, expected.blue * 255, 1.5) << where;
}

// Each screen in each appearance makes a PNG of twice its size in points, whose
// empty corner shows the window's or the menu's background.
TEST(RenderTest, EveryScreenMakesAPngOfTwiceItsSizeOnItsBackground) {
  test::ScratchHome scratch;
  for (const Screen& screen : allScreens()) {
    for (const NamedAppearance& appearance : appearances()) {
      std::string name = fileName(screen, appearance);
      std::filesystem::path file = scratch.path() / name;
      picture(screen, appearance.appearance).writePNG(file);

      SurfacePtr png(cairo_image_surface_create_from_png(file.c_str()), cairo_surface_destroy);
      ASSERT_EQ(cairo_surface_status(png.get()), CAIRO_STATUS_SUCCESS) << name;
      ui::Size points = pictureSize(screen.kind);
      EXPECT_EQ(cairo_image_surface_get_width(png.get()), static_cast<int>(points.width * 2)) << name;
      if (screen.kind == Screen::Kind::about) {
        EXPECT_GE(cairo_image_surface_get_height(png.get()), static_cast<int>(points.height * 2)) << name;
        points.height = cairo_image_surface_get_height(png.get()) / 2.0;
      } else {
        EXPECT_EQ(cairo_image_surface_get_height(png.get()), static_cast<int>(points.height * 2)) << name;
      }

      bool menu = screen.kind == Screen::Kind::menuHeader;
      ui::RGBA background =
          menu ? render::menuBackground(appearance.appearance) : Kit::background().resolve(appearance.appearance);
      int y = menu ? 2 : static_cast<int>(points.height * 2) - 10;
      expectPixel(pixelAt(png.get(), 4, y), background, name);
    }
  }
}

// The About window's tile, 72 points at (174, 34) below the 28-point title bar,
// is filled with the brand colour in both appearances; near its top-left corner
// the glyph is not drawn.
TEST(RenderTest, TheAboutTileIsDrawnInTheBrandColour) {
  for (const NamedAppearance& appearance : appearances()) {
    render::Picture about = picture(allScreens().front(), appearance.appearance);
    ASSERT_EQ(allScreens().front().kind, Screen::Kind::about);
    cairo_surface_t* surface = cairo_get_target(about.context());
    expectPixel(pixelAt(surface, 2 * 182, 2 * (28 + 42)), Kit::brand().resolve(appearance.appearance), appearance.word);
  }
}

std::string withoutSpaces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

// With the longest texts it shows (an update failure of three lines, a status of
// two, a reason why it can't update itself) the About window is tall enough for
// all of it: every text whole, the caption there, the bottom padding kept.
TEST(RenderTest, TheAboutWindowShowsItsLongestTextsWhole) {
  for (const Screen& screen : allScreens()) {
    if (screen.kind != Screen::Kind::about) continue;
    SCOPED_TRACE(screen.name);
    auto window = screenWindow(screen);
    auto& hosting = dynamic_cast<ui::HostingView&>(*window->contentView());
    hosting.host().update();
    ui::ScopedTextMeasurer measurer(render::pangoMeasurer());
    ui::Size size = window->contentRect().size;
    EXPECT_EQ(size.width, 420);
    EXPECT_GE(size.height, 470);
    ui::EdgeInsets safe = render::safeAreaOf(*window);
    render::Box root = render::layout(hosting.host().root(), size, safe);
    bool caption = false;
    std::size_t mostLines = 0;
    root.walk([&](const render::Box& box) {
      const auto* text = box.node ? box.node->as<ui::node::Text>() : nullptr;
      if (!text) return;
      std::string shown;
      for (const auto& line : box.text.lines) shown += line.text;
      EXPECT_EQ(withoutSpaces(shown), withoutSpaces(text->string)) << "cut";
      EXPECT_GE(box.frame().minY(), safe.top - 0.5) << text->string;
      EXPECT_LE(box.frame().maxY(), size.height - 20 + 0.5) << text->string;
      mostLines = std::max(mostLines, box.text.lines.size());
      if (text->string == "Made by Falvorn Inc.") caption = true;
    });
    EXPECT_TRUE(caption);
    if (screen.name == "about-update-failed") {
      EXPECT_GE(mostLines, 3u) << "the failure takes three lines";
    }
  }
}

// Every phase of the sign-in window has its picture, each of the window's
// content size.
TEST(RenderTest, EverySignInPhaseHasAScreenOfTheWindowsSize) {
  const std::vector<std::string> expected = {"sign-in",
                                             "sign-in-note",
                                             "sign-in-signed-out",
                                             "sign-in-move",
                                             "sign-in-server",
                                             "sign-in-opening",
                                             "sign-in-browser",
                                             "sign-in-setting-up",
                                             "sign-in-step-failed",
                                             "sign-in-step-failed-working",
                                             "sign-in-step-refused",
                                             "sign-in-done",
                                             "sign-in-done-unnamed"};
  const auto& screens = allScreens();
  for (const std::string& name : expected) {
    auto found = std::find_if(screens.begin(), screens.end(), [&](const Screen& s) { return s.name == name; });
    ASSERT_NE(found, screens.end()) << name;
    EXPECT_EQ(found->kind, Screen::Kind::signIn) << name;
    EXPECT_EQ(pictureSize(found->kind).width, 440) << name;
    EXPECT_EQ(pictureSize(found->kind).height, 600) << name;
  }
}

// A symbol painted alone in red on nothing, at one point per pixel, in a
// 40-point square at (0, 0) for a 34-point font.
struct PaintedSymbol {
  explicit PaintedSymbol(const std::string& name, ui::Weight weight = ui::Weight::regular)
      : picture(ui::Size{40, 40}, 1) {
    cairo_set_source_rgb(picture.context(), 1, 0, 0);
    render::paintSymbol(picture.context(), name, ui::Rect{{0, 0}, {40, 40}}, ui::Font::system(34, weight));
  }
  Pixel at(double x, double y) const {
    return pixelAt(cairo_get_target(picture.context()), static_cast<int>(x), static_cast<int>(y));
  }
  bool inked(double x, double y) const { return at(x, y).alpha > 200 && at(x, y).red > 200; }
  bool empty(double x, double y) const { return at(x, y).alpha < 30; }
  render::Picture picture;
};

// The filled circles are a disc in the colour with their mark cut out of it;
// chevrons point their way; the move symbol has its arrow inside its tile.
TEST(RenderTest, SymbolsAreDrawnInTheirColourAndShape) {
  // The disc's radius is 0.98 of half the square: 19.6 points about (20, 20).
  PaintedSymbol check("checkmark.circle.fill");
  EXPECT_TRUE(check.inked(20, 8)) << "disc above the mark";
  EXPECT_TRUE(check.empty(20 - 0.12 * 19.6, 20 + 0.33 * 19.6)) << "the checkmark's corner";
  EXPECT_TRUE(check.empty(1, 1)) << "outside the disc";

  PaintedSymbol alert("exclamationmark.circle.fill");
  EXPECT_TRUE(alert.inked(10, 20)) << "disc beside the mark";
  EXPECT_TRUE(alert.empty(20, 20 - 0.3 * 19.6)) << "the exclamation's bar";
  EXPECT_TRUE(alert.empty(20, 20 + 0.43 * 19.6)) << "the exclamation's dot";

  PaintedSymbol down("chevron.down", ui::Weight::semibold);
  EXPECT_TRUE(down.inked(20, 37)) << "down: the point at the bottom";
  EXPECT_TRUE(down.empty(20, 4)) << "down: open at the top";
  PaintedSymbol up("chevron.up", ui::Weight::semibold);
  EXPECT_TRUE(up.inked(20, 3)) << "up: the point at the top";
  EXPECT_TRUE(up.empty(20, 36)) << "up: open at the bottom";

  PaintedSymbol move("arrow.down.app");
  EXPECT_TRUE(move.inked(20, 20)) << "the arrow's shaft";
  EXPECT_TRUE(move.inked(3.5, 20)) << "the tile's side";
  EXPECT_TRUE(move.empty(10, 20)) << "between the side and the arrow";
}

TEST(RenderTest, SymbolsWithoutAStandInShowAsADashedBoxOfThePointSize) {
  EXPECT_FALSE(render::symbolNamed("gearshape").has_value());
  ui::Size size = render::symbolSize("gearshape", ui::Font::system(12));
  EXPECT_EQ(size.width, 12);
  EXPECT_EQ(size.height, 12);
  PaintedSymbol unknown("gearshape");
  EXPECT_TRUE(unknown.empty(20, 20));
  int inked = 0;
  for (int x = 0; x < 40; ++x) inked += unknown.at(x, 0).alpha > 128 ? 1 : 0;
  EXPECT_GT(inked, 10);
  EXPECT_LT(inked, 30);
}

}  // namespace
}  // namespace vesk::screens
