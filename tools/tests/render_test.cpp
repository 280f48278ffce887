#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "interface/kit.hpp"
#include "render/snapshot.hpp"
#include "screens/scenes.hpp"
#include "support/scratch_home.hpp"

namespace vesk::screens {
namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

struct Pixel {
  int red;
  int green;
  int blue;
};

Pixel pixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[x];
  return Pixel{static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
               static_cast<int>(argb & 0xFF)};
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
      EXPECT_EQ(cairo_image_surface_get_height(png.get()), static_cast<int>(points.height * 2)) << name;

      bool menu = screen.kind == Screen::Kind::menuHeader;
      ui::RGBA background = menu ? render::menuBackground(appearance.appearance)
                                 : Kit::background().resolve(appearance.appearance);
      int y = menu ? 2 : static_cast<int>(points.height * 2) - 10;
      expectPixel(pixelAt(png.get(), 4, y), background, name);
    }
  }
}

// The About window's tile, 72 points at (174, 34), is filled with the brand
// colour in both appearances; near its top-left corner the glyph is not drawn.
TEST(RenderTest, TheAboutTileIsDrawnInTheBrandColour) {
  for (const NamedAppearance& appearance : appearances()) {
    render::Picture about = picture(allScreens().front(), appearance.appearance);
    ASSERT_EQ(allScreens().front().kind, Screen::Kind::about);
    cairo_surface_t* surface = cairo_get_target(about.context());
    expectPixel(pixelAt(surface, 2 * 182, 2 * 42), Kit::brand().resolve(appearance.appearance), appearance.word);
  }
}

}  // namespace
}  // namespace vesk::screens
