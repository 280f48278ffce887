/*
 * Checks the interface kit by inspecting values instead of pixels. Static pieces are built as
 * views, and their modifiers and nodes are read directly; the pill and the switch are placed in a
 * ui::Host, driven by hover, press, focus or flip, and then read again. The brand mark is drawn
 * into a context that records its calls, so its strokes and scale can be measured. The tests for
 * windows and menu items run on a fresh application, as one of them changes the appearance of the
 * whole application.
 */
#include "interface/kit.hpp"

#include <gtest/gtest.h>

#include "interface/brand_mark.hpp"
#include "interface/kit_rows.hpp"
#include "interface/kit_window.hpp"
#include "interface/pill_button_style.hpp"
#include "platform/appkit/application.hpp"
#include "platform/ui/hosting_view.hpp"
#include "testing/recording_context.hpp"
#include "view_probe.hpp"

namespace vesk {
namespace {

using ui::Color;
using ui::RGBA;
using Appearance = appkit::Appearance;

// Splits 0xRRGGBB into channels between 0 and 1: 0x8F5400 gives 143/255, 84/255 and 0. Dividing by
// 255.0 keeps this in floating point, where an integer division would turn nearly every channel
// into 0.
RGBA hex(std::uint32_t rgb, double alpha = 1) {
  return RGBA{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// The expected values of one palette entry. There is an alpha for dark and none for light, because
// the light values in the table are fully opaque.
struct PaletteCase {
  const char* name;
  // A pointer to the accessor and not a colour, so Kit is called when the test runs and not while
  // globals are being initialised.
  const Color& (*color)();
  std::uint32_t light;
  std::uint32_t dark;
  double darkAlpha;
};

// Border and input are the translucent entries: in the dark they are white at 10 and 14 percent,
// so they tint whatever lies beneath.
const PaletteCase palette[] = {
    {"background", Kit::background, 0xFFFFFF, 0x000000, 1},
    {"foreground", Kit::foreground, 0x0D0D0D, 0xFFFFFF, 1},
    {"card", Kit::card, 0xFFFFFF, 0x1C1C1C, 1},
    {"muted", Kit::muted, 0xF4F4F4, 0x262626, 1},
    {"mutedForeground", Kit::mutedForeground, 0x5D5D5D, 0xA8A8A8, 1},
    {"accent", Kit::accent, 0xECECEC, 0x303030, 1},
    {"primary", Kit::primary, 0x0D0D0D, 0xFFFFFF, 1},
    {"primaryForeground", Kit::primaryForeground, 0xFFFFFF, 0x000000, 1},
    {"border", Kit::border, 0xE8E8E8, 0xFFFFFF, 0.10},
    {"input", Kit::input, 0xDCDCDC, 0xFFFFFF, 0.14},
    {"ring", Kit::ring, 0x767676, 0x9B9B9B, 1},
    {"ok", Kit::ok, 0x137036, 0x4ADE80, 1},
    {"busy", Kit::busy, 0x8F5400, 0xF5B84A, 1},
    {"alert", Kit::alert, 0xBA1E38, 0xFF8597, 1},
};

TEST(Palette, ResolvesByTheAppearancesBestMatch) {
  // Has a name of its own and an empty list of matches, so neither light nor dark fits. The
  // colours then fall back to their light value.
  Appearance unknown("Custom", {});
  for (const PaletteCase& c : palette) {
    const Color& color = c.color();
    EXPECT_EQ(color.resolve(Appearance::light()), hex(c.light)) << c.name;
    EXPECT_EQ(color.resolve(Appearance::dark()), hex(c.dark, c.darkAlpha)) << c.name;
    EXPECT_EQ(color.resolve(Appearance::named(Appearance::vibrantDark)), hex(c.dark, c.darkAlpha)) << c.name;
    EXPECT_EQ(color.resolve(Appearance::named(Appearance::vibrantLight)), hex(c.light)) << c.name;
    EXPECT_EQ(color.resolve(unknown), hex(c.light)) << c.name << " matches neither";
    // Darkness comes from the match, not the name.
    EXPECT_EQ(color.resolve(Appearance("Midnight", {Appearance::darkAqua})), hex(c.dark, c.darkAlpha)) << c.name;
  }
}

// A palette colour's identity is its entry, not what it resolves to: background and
// primaryForeground are both white in light and black in dark, and still differ. The tests below
// depend on this to tell which entry a view uses. A change of opacity makes a different colour,
// though the same entry with the same factor compares equal again.
TEST(Palette, ColoursCompareByWhichEntryTheyAre) {
  EXPECT_EQ(Kit::foreground(), Kit::foreground());
  EXPECT_NE(Kit::foreground(), Kit::primary()) << "the same values, separate names";
  EXPECT_NE(Kit::background(), Kit::primaryForeground());
  EXPECT_NE(Kit::primary(), Kit::primary().opacity(0.85));
  EXPECT_EQ(Kit::primary().opacity(0.85), Kit::primary().opacity(0.85));
  // The brand colour is the same in light and dark, unlike the entries in the table.
  EXPECT_EQ(Kit::brand().resolve(Appearance::light()), Kit::brand().resolve(Appearance::dark()));
  EXPECT_EQ(Kit::brand().resolve(Appearance::light()), (RGBA{233 / 255.0, 162 / 255.0, 59 / 255.0, 1}));
  EXPECT_EQ(Color::srgb(1, 1, 1), Color::white());
}

TEST(TypeScale, SizesLinesAndWhatKitTextApplies) {
  // Expected metrics of one step. The spacing is what remains of the line height after 1.2 times
  // the font size: body gives 22 - 1.2 * 15 = 4, and display 34 - 1.2 * 28 = 0.4. The last member
  // is the weight that appears when the caller asks for none, which is semibold from headline
  // upwards.
  struct Case {
    Kit::Step step;
    double size;
    double line;
    double spacing;
    double tracking;
    ui::Weight regularShowsAs;
  };
  using W = ui::Weight;
  const Case cases[] = {
      {Kit::Step::tiny, 11, 14, 0.8, 0, W::regular},
      {Kit::Step::caption, 12, 16, 1.6, 0, W::regular},
      {Kit::Step::footnote, 13, 18, 2.4, 0, W::regular},
      {Kit::Step::callout, 14, 20, 3.2, 0, W::regular},
      {Kit::Step::body, 15, 22, 4.0, 0, W::regular},
      {Kit::Step::reading, 16, 24, 4.8, 0, W::regular},
      {Kit::Step::headline, 17, 24, 3.6, -0.17, W::semibold},
      {Kit::Step::title, 20, 26, 2.0, -0.17, W::semibold},
      {Kit::Step::titleLarge, 22, 28, 1.6, -0.17, W::semibold},
      {Kit::Step::display, 28, 34, 0.4, 0, W::semibold},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kit::size(c.step), c.size);
    EXPECT_EQ(Kit::line(c.step), c.line);
    ui::View styled = kitText(ui::verbatim("x"), c.step);
    EXPECT_EQ(styled.modifier<ui::mod::Font>()->font, ui::Font::system(c.size, c.regularShowsAs)) << c.size;
    // Compared with a tolerance, because a result such as 14 - 13.2 is not exactly 0.8 in floating
    // point.
    EXPECT_DOUBLE_EQ(styled.modifier<ui::mod::LineSpacing>()->value, c.spacing) << c.size;
    EXPECT_EQ(styled.modifier<ui::mod::Tracking>()->value, c.tracking) << c.size;
    EXPECT_EQ(styled.modifier<ui::mod::ForegroundColor>()->color, Kit::foreground());
  }
  // A weight given by the caller wins over the step's own: bold stays bold on a headline, which
  // would otherwise be semibold.
  EXPECT_EQ(kitText(ui::verbatim("x"), Kit::Step::headline, ui::Weight::bold).modifier<ui::mod::Font>()->font.weight,
            ui::Weight::bold);
  EXPECT_EQ(kitText(ui::verbatim("x"), Kit::Step::body, ui::Weight::medium).modifier<ui::mod::Font>()->font.weight,
            ui::Weight::medium);
  EXPECT_EQ(kitText(ui::verbatim("x"), Kit::Step::body, ui::Weight::regular, Kit::alert())
                .modifier<ui::mod::ForegroundColor>()
                ->color,
            Kit::alert());
}

TEST(KitCard, PadsFillsTheWidthAndKeepsItsCornersAndBorder) {
  for (double padding : {16.0, 24.0}) {
    // The first branch leaves the padding out, which pins the default of 16; the second passes 24
    // explicitly.
    ui::View card = padding == 16 ? kitCard(ui::verbatim("x")) : kitCard(ui::verbatim("x"), 24);
    EXPECT_EQ(card.modifier<ui::mod::Padding>()->insets, (ui::EdgeInsets{padding, padding, padding, padding}));
    auto* frame = card.modifier<ui::mod::Frame>();
    EXPECT_EQ(frame->maxWidth, ui::infinity);
    EXPECT_EQ(frame->alignment, ui::Alignment::leading);
    // Fill and border are separate shapes, one behind the content and one over it, so both must
    // have the same radius of 20 or the line would leave the edge at the corners. The border is
    // stroked inside, which keeps it within the card's bounds.
    auto* background = card.modifier<ui::mod::Background>()->view->as<ui::node::Shape>();
    EXPECT_EQ(background->geometry.cornerRadius, 20);
    EXPECT_EQ(background->geometry.style, ui::CornerStyle::continuous);
    EXPECT_EQ(background->fill->color, Kit::card());
    auto* border = card.modifier<ui::mod::Overlay>()->view->as<ui::node::Shape>();
    EXPECT_EQ(border->geometry.cornerRadius, 20);
    EXPECT_EQ(border->stroke->color, Kit::border());
    EXPECT_EQ(border->stroke->style.lineWidth, 1);
    EXPECT_TRUE(border->stroke->inside);
  }
}

// The pill's evaluated body and its parts.
struct PillProbe {
  // Belongs to the moment at which pill() ran, so the tests call pill() again after a hover, press
  // or focus instead of keeping an earlier probe.
  ui::View body;
  // The pill's background is a stack of layers whose first child is the coloured fill.
  const ui::node::Shape* fill() const {
    return body.modifier<ui::mod::Background>()->view->as<ui::node::Stack>()->children[0].as<ui::node::Shape>();
  }
  // The border is an optional second layer above the fill; null means that this kind draws none.
  const ui::node::Shape* border() const {
    auto& layers = body.modifier<ui::mod::Background>()->view->as<ui::node::Stack>()->children;
    return layers.size() > 1 ? layers[1].as<ui::node::Shape>() : nullptr;
  }
  double opacity() const { return body.modifier<ui::mod::Opacity>()->value; }
  double scale() const { return body.modifier<ui::mod::Scale>()->value; }
  // The overlay is there just while the ring shows, so its presence is the answer.
  bool hasRing() const { return body.modifier<ui::mod::Overlay>() != nullptr; }
};

// The evaluated body is the first child of the button's node, not the node itself, which stands
// for the button with its action.
PillProbe pill(const ui::Host& host, const std::string& label) {
  return PillProbe{host.button(label).node().children.at(0).view};
}

TEST(PillButtonStyle, ColoursByKindAtRestAndActive) {
  using Kind = PillButtonStyle::Kind;
  // Expected colours for one kind. There is a single active colour, since hovering and pressing
  // must look the same apart from the scale.
  struct Case {
    Kind kind;
    Color label;
    Color rest;
    Color active;
    bool border;
  };
  const Case cases[] = {
      {Kind::primary, Kit::primaryForeground(), Kit::primary(), Kit::primary().opacity(0.85), false},
      {Kind::secondary, Kit::foreground(), Kit::muted(), Kit::accent(), false},
      {Kind::outline, Kit::foreground(), Color::clear(), Kit::accent(), true},
      {Kind::ghost, Kit::foreground(), Color::clear(), Kit::accent(), false},
      {Kind::destructive, Kit::alert(), Color::clear(), Kit::accent(), false},
  };
  for (const Case& c : cases) {
    ui::Host host(pillButton("Go", c.kind, PillButtonStyle::Size::regular, [] {}));
    PillProbe atRest = pill(host, "Go");
    EXPECT_EQ(atRest.body.modifier<ui::mod::ForegroundColor>()->color, c.label);
    EXPECT_EQ(atRest.fill()->fill->color, c.rest);
    EXPECT_EQ(atRest.border() != nullptr, c.border);
    if (c.border) {
      EXPECT_EQ(atRest.border()->stroke->color, Kit::border());
      EXPECT_EQ(atRest.border()->stroke->style.lineWidth, 1);
      EXPECT_TRUE(atRest.border()->stroke->inside);
    }
    host.button("Go").hover(true);
    EXPECT_EQ(pill(host, "Go").fill()->fill->color, c.active);
    EXPECT_EQ(pill(host, "Go").border() != nullptr, c.border) << "the border stays while active";
    // The hover ends before the press begins, so the active fill checked next can come from the
    // press alone.
    host.button("Go").hover(false);
    host.button("Go").setPressed(true);
    EXPECT_EQ(pill(host, "Go").fill()->fill->color, c.active);
    EXPECT_EQ(pill(host, "Go").scale(), 0.98);
  }
}

TEST(PillButtonStyle, ADisabledPillUnderThePointerKeepsItsRestingFillAtHalfOpacity) {
  ui::Host host(
      pillButton("Go", PillButtonStyle::Kind::secondary, PillButtonStyle::Size::regular, [] {}).disabled(true));
  host.button("Go").hover(true);
  // Muted is the resting fill of a secondary pill, and accent would be its active one, so finding
  // muted here proves that the hover had no effect. The scale stays at 1 for the same reason.
  PillProbe probe = pill(host, "Go");
  EXPECT_EQ(probe.fill()->fill->color, Kit::muted());
  EXPECT_EQ(probe.opacity(), 0.5);
  EXPECT_EQ(probe.scale(), 1);
}

TEST(PillButtonStyle, SizesWidthAndOneLine) {
  using Size = PillButtonStyle::Size;
  struct Case {
    Size size;
    double height;
    double font;
    double padding;
  };
  // Large and regular differ in height alone, 40 against 32; small also has a smaller font and
  // less padding.
  for (const Case& c :
       {Case{Size::large, 40, 14, 16}, Case{Size::regular, 32, 14, 16}, Case{Size::small, 28, 13, 12}}) {
    for (bool wide : {false, true}) {
      ui::Host host(pillButton(
          "Go", PillButtonStyle::Kind::primary, c.size, [] {}, wide));
      ui::View body = pill(host, "Go").body;
      auto* frame = body.modifier<ui::mod::Frame>();
      // Equal minimum and maximum fix the height, so the padding below is horizontal and adds
      // nothing to it.
      EXPECT_EQ(frame->minHeight, c.height);
      EXPECT_EQ(frame->maxHeight, c.height);
      // The maximum width is unset unless the pill is wide. The type is spelled out because the
      // two branches of the condition need a common one.
      EXPECT_EQ(frame->maxWidth, wide ? std::optional<double>(ui::infinity) : std::nullopt);
      EXPECT_EQ(body.modifier<ui::mod::Padding>()->insets, (ui::EdgeInsets{0, c.padding, 0, c.padding}));
      EXPECT_EQ(body.modifier<ui::mod::Font>()->font, ui::Font::system(c.font, ui::Weight::medium));
      EXPECT_EQ(body.modifier<ui::mod::LineLimit>()->lines, 1);
      EXPECT_EQ(body.modifier<ui::mod::ContentShape>()->shape.kind, ui::ShapeGeometry::Kind::capsule);
      EXPECT_EQ(body.modifier<ui::mod::Animation>()->duration, 0.12);
    }
  }
}

TEST(PillButtonStyle, TheFocusRingShowsOnlyWithKeyboardFocus) {
  ui::Host host(pillButton("Go", PillButtonStyle::Kind::outline, PillButtonStyle::Size::small, [] {}));
  host.button("Go").hover(true);
  EXPECT_FALSE(pill(host, "Go").hasRing()) << "hover never shows the ring";
  host.button("Go").focus();
  // Copied into a local because the probe is a temporary that ends with this statement, while the
  // stroke pointer below refers to data held by the ring.
  ui::View ring = *pill(host, "Go").body.modifier<ui::mod::Overlay>()->view;
  // Negative padding lets the ring reach 3 points beyond the pill on each side. Its 2 point line
  // is stroked inside that outline, which leaves a gap of 3 - 2 = 1 point between ring and pill.
  EXPECT_EQ(ring.modifier<ui::mod::Padding>()->insets, (ui::EdgeInsets{-3, -3, -3, -3}));
  auto* stroke = ring.as<ui::node::Shape>()->stroke.operator->();
  EXPECT_EQ(stroke->color, Kit::ring());
  EXPECT_EQ(stroke->style.lineWidth, 2);
  EXPECT_TRUE(stroke->inside);
}

// A switch bound to a plain bool. The two closures capture this, so a fixture has to stay where it
// was built; moving it would leave the host reading and writing the old object.
struct SwitchFixture {
  bool on = false;
  ui::Host host;
  explicit SwitchFixture(bool enabled, Appearance appearance = Appearance::light())
      : host(kitSwitch(
                 "Open at login", [this] { return on; }, [this](bool v) { on = v; })
                 .disabled(!enabled),
             std::move(appearance)) {}
  // Looks the track up by component name at each call, so it reflects the host's latest
  // evaluation.
  ui::View track() const {
    return host.find([](const ui::HostNode& n) { return n.component() == "KitSwitchTrack"; }).node().view;
  }
};

TEST(KitSwitchStyle, ClickingFlipsAnEnabledSwitchOnly) {
  SwitchFixture enabled(true);
  enabled.host.toggle("Open at login").flip();
  EXPECT_TRUE(enabled.on);
  SwitchFixture disabled(false);
  // The flip is sent just as to the enabled switch, but must not reach the setter, so the bool
  // stays false.
  disabled.host.toggle("Open at login").flip();
  EXPECT_FALSE(disabled.on);
  EXPECT_EQ(disabled.track().modifier<ui::mod::Opacity>()->value, 0.5);
  EXPECT_EQ(enabled.track().modifier<ui::mod::Opacity>()->value, 1);
}

TEST(KitSwitchStyle, AssistiveTechnologiesSeeAToggleNamedByItsLabel) {
  SwitchFixture fixture(true);
  ui::NodeRef control = fixture.host.component("KitSwitch");
  auto* toggle = control.node().view.modifier<ui::mod::AccessibilityToggle>();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->label, "Open at login");
  EXPECT_FALSE(toggle->isOn.get());
  // The bool changes without an update of the host, so this shows that the toggle reads its value
  // through the binding at the moment of asking instead of keeping a copy.
  fixture.on = true;
  EXPECT_TRUE(toggle->isOn.get());
  // The label reaches assistive technologies through the modifier above and is not drawn as text.
  EXPECT_EQ(fixture.host.texts(), std::vector<std::string>{}) << "no label is drawn";
}

TEST(KitSwitchStyle, TrackAndKnobByValueAndScheme) {
  struct Case {
    bool on;
    Appearance appearance;
    Color track;
    Color knob;
    ui::Alignment knobAt;
  };
  // The knob of a switch that is on uses background in light and primaryForeground in dark. In the
  // dark both are black, so this row passes just because palette entries compare by name. Off in
  // the dark, the track is input at 0.8 of its opacity.
  const Case cases[] = {
      {true, Appearance::light(), Kit::primary(), Kit::background(), ui::Alignment::trailing},
      {true, Appearance::dark(), Kit::primary(), Kit::primaryForeground(), ui::Alignment::trailing},
      {false, Appearance::light(), Kit::input(), Kit::background(), ui::Alignment::leading},
      {false, Appearance::dark(), Kit::input().opacity(0.8), Kit::foreground(), ui::Alignment::leading},
  };
  for (const Case& c : cases) {
    SwitchFixture fixture(true, c.appearance);
    fixture.on = c.on;
    // Setting a plain bool notifies nobody, so the host is told to evaluate again before the track
    // is read.
    fixture.host.update();
    ui::View track = fixture.track();
    auto* stack = track.as<ui::node::Stack>();
    EXPECT_EQ(stack->alignment, c.knobAt);
    EXPECT_EQ(stack->children[0].as<ui::node::Shape>()->fill->color, c.track);
    const ui::View& knob = stack->children[1];
    EXPECT_EQ(knob.as<ui::node::Shape>()->fill->color, c.knob);
    EXPECT_EQ(knob.modifier<ui::mod::Frame>()->width, 20);
    // The sizes fit together: a knob of 20 with 2 on both sides fills the track's height of 24,
    // and in the width of 40 it has 16 left to travel between leading and trailing.
    EXPECT_EQ(knob.modifier<ui::mod::Padding>()->insets, (ui::EdgeInsets{2, 2, 2, 2}));
    auto* shadow = knob.modifier<ui::mod::Shadow>();
    EXPECT_EQ(shadow->color, Color::black().opacity(0.18));
    EXPECT_EQ(shadow->radius, 1.5);
    EXPECT_EQ(shadow->y, 1);
    EXPECT_EQ(track.modifier<ui::mod::Frame>()->width, 40);
    EXPECT_EQ(track.modifier<ui::mod::Frame>()->height, 24);
    EXPECT_EQ(track.modifier<ui::mod::Animation>()->duration, 0.15);
  }
}

TEST(KitRow, DetailDotAndTrailing) {
  // The first row is given a dot but no detail, to show that the dot is then dropped; the second
  // has everything a row can hold.
  ui::Host host(
      ui::vstack({KitRow("Plain", std::nullopt, Kit::ok()),
                  KitRow("Detailed", "A long detail that wraps", Kit::busy(),
                         pillButton("Go", PillButtonStyle::Kind::outline, PillButtonStyle::Size::small, [] {}))}));
  test::RowProbe plain = test::row(host, "Plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.detail(), std::nullopt);
  EXPECT_EQ(plain.dot(), std::nullopt) << "a dot belongs to the detail line";
  test::RowProbe detailed = test::row(host, "Detailed");
  EXPECT_EQ(detailed.detail(), "A long detail that wraps");
  EXPECT_EQ(detailed.dot(), Kit::busy());
  EXPECT_TRUE(detailed.button("Go"));

  const ui::View& rowView = detailed.node.node().view;
  EXPECT_EQ(rowView.modifier<ui::mod::Padding>()->insets, (ui::EdgeInsets{12, 16, 12, 16}));
  EXPECT_EQ(rowView.modifier<ui::mod::Frame>()->maxWidth, ui::infinity);
  EXPECT_EQ(rowView.as<ui::node::Stack>()->spacing, 12);
  // The spacer between the texts and the trailing control keeps at least 8 points, so a long
  // detail cannot run up against the button.
  EXPECT_EQ(rowView.as<ui::node::Stack>()->children[1].as<ui::node::Spacer>()->minLength, 8);
  ui::NodeRef detailText = host.text("A long detail that wraps");
  // Fixed vertically and free horizontally: the text wraps at the width it is offered and takes
  // the height of all its lines instead of being cut short.
  auto* fixedSize = detailText.node().view.modifier<ui::mod::FixedSize>();
  EXPECT_FALSE(fixedSize->horizontal);
  EXPECT_TRUE(fixedSize->vertical);
  ui::NodeRef dot = host.component("StatusDot");
  // The dot repeats in colour what the text says, so it is hidden from assistive technologies.
  EXPECT_TRUE(dot.node().isAccessibilityHidden());
  EXPECT_EQ(dot.node().view.modifier<ui::mod::Frame>()->width, 7);
  EXPECT_EQ(dot.node().view.modifier<ui::mod::Padding>()->insets.top, 5.5);
}

TEST(KitGroup, CaptionInCapitalsOverACardWithoutGaps) {
  ui::Host host(ui::vstack({KitGroup{"Account", {KitRow("A", std::nullopt), KitDivider{}, KitRow("B", std::nullopt)}},
                            KitGroup{"\u00DCber stra\u00DFe", {}}, KitGroup{std::nullopt, {}}}));
  // Capitals follow the full Unicode rules, by which a sharp s becomes two letters, so the text
  // can grow. The group without a title adds no entry, and empty groups are accepted.
  EXPECT_EQ(test::groupTitles(host), (std::vector<std::string>{"ACCOUNT", "\u00DCBER STRASSE"}));
  ui::NodeRef caption = host.text("ACCOUNT");
  EXPECT_EQ(caption.node().view.modifier<ui::mod::Tracking>()->value, 0.6);
  EXPECT_EQ(caption.node().view.modifier<ui::mod::Font>()->font, ui::Font::system(12, ui::Weight::semibold));
  EXPECT_EQ(caption.node().view.modifier<ui::mod::Padding>()->insets.leading, 4);

  ui::NodeRef divider = host.component("KitDivider");
  const ui::View& line = divider.node().view;
  EXPECT_EQ(line.modifier<ui::mod::Frame>()->height, 1);
  // The line is inset by 16 at its leading edge, the same as a row's padding, so it starts level
  // with the row's text and runs to the trailing edge.
  EXPECT_EQ(line.modifier<ui::mod::Padding>()->insets, (ui::EdgeInsets{0, 16, 0, 0}));
  EXPECT_EQ(line.as<ui::node::Shape>()->fill->color, Kit::border());
  // Walks outwards from the divider to a stack with zero spacing. Finding one shows that rows and
  // dividers touch, and its background is then checked for the card's corner radius.
  ui::NodeRef card = divider.enclosing([](const ui::HostNode& n) {
    auto* stack = n.as<ui::node::Stack>();
    return stack && stack->spacing == 0;
  });
  ASSERT_TRUE(card);
  EXPECT_EQ(card.node().view.modifier<ui::mod::Background>()->view->as<ui::node::Shape>()->geometry.cornerRadius, 20);
}

TEST(BrandMark, TileScalesWithItsSizeAndIsSilent) {
  for (double size : {30.0, 80.0}) {
    ui::View tile = BrandMark{size};
    EXPECT_EQ(tile.modifier<ui::mod::Frame>()->width, size);
    EXPECT_EQ(tile.modifier<ui::mod::Frame>()->height, size);
    auto* plate = tile.modifier<ui::mod::Background>()->view->as<ui::node::Shape>();
    // The radius is 0.225 of the size: 30 gives 6.75 and 80 gives 18.
    EXPECT_DOUBLE_EQ(plate->geometry.cornerRadius, size == 30 ? 6.75 : 18);
    EXPECT_EQ(plate->geometry.style, ui::CornerStyle::continuous);
    EXPECT_EQ(plate->fill->color, Kit::brand());
    EXPECT_TRUE(tile.modifier<ui::mod::AccessibilityHidden>()->value);

    ui::RecordingContext context;
    tile.as<ui::node::Canvas>()->draw(context, ui::Size{size, size});
    auto strokes = context.callsOf(ui::RecordingContext::Kind::stroke);
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(*strokes[0].path, BrandMark::ear());
    EXPECT_EQ(*strokes[0].color, ui::Color::white());
    // The width is in the mark's own units and not in points, because the context has been scaled
    // by then. At size 30 the scale is 30 / 128, so 11 units come out at about 2.6 points.
    EXPECT_EQ(strokes[0].style->lineWidth, 11);
    EXPECT_EQ(strokes[0].style->lineCap, ui::LineCap::round);
    EXPECT_EQ(strokes[0].style->lineJoin, ui::LineJoin::round);
    EXPECT_EQ(strokes[0].style->miterLimit, 10);
    ui::Point centre = context.map(BrandMark::centre);
    EXPECT_NEAR(centre.x, size / 2, 1e-9);
    EXPECT_NEAR(centre.y, size / 2, 1e-9);
    // Mapping two points that lie one unit apart and subtracting cancels the offset and leaves the
    // scale: the size divided by 128.
    EXPECT_NEAR(context.map({1, 0}).x - context.map({0, 0}).x, size / 128, 1e-12);
  }
  EXPECT_EQ(BrandMark::ear().elements().size(), 8u);
}

TEST(BrandMark, MenuBarImageIsATemplateDrawnAtItsCentre) {
  auto image = BrandMark::menuBarImage();
  EXPECT_EQ(image->size(), (ui::Size{18, 18}));
  EXPECT_TRUE(image->isTemplate());
  EXPECT_TRUE(image->isFlipped());
  EXPECT_EQ(image->accessibilityDescription(), "Vesk");
  EXPECT_FALSE(image->draw(appkit::makeRect(0, 0, 18, 18))) << "no graphics context";

  // The image is drawn into the rectangle it is given and not at its nominal 18, so a square of 36
  // must double the scale and still be centred.
  for (double side : {18.0, 36.0}) {
    ui::RecordingContext context;
    // The image's draw takes just a rectangle and uses whichever graphics context is current, so
    // the recording one is made current for this scope. Without a current context it returns
    // false, as checked above.
    ui::ScopedGraphicsContext current(context);
    EXPECT_TRUE(image->draw(appkit::makeRect(0, 0, side, side)));
    ui::Point centre = context.map(BrandMark::centre);
    EXPECT_NEAR(centre.x, side / 2, 1e-9);
    EXPECT_NEAR(centre.y, side / 2, 1e-9);
    // The menu bar version is drawn 1.18 times larger than the tile's: at 18 points the scale is
    // 18 / 128 * 1.18, about 0.166. Its line is also a little heavier, 12 units against 11.
    EXPECT_NEAR(context.map({1, 0}).x - context.map({0, 0}).x, side / 128 * 1.18, 1e-12);
    EXPECT_EQ(context.callsOf(ui::RecordingContext::Kind::setLineWidth).at(0).x, 12);
    // A template image is used for its opacity while the system picks the colour, so it is drawn
    // in plain black.
    EXPECT_EQ(*context.callsOf(ui::RecordingContext::Kind::setStrokeColor).at(0).color, ui::Color::black());
    EXPECT_EQ(context.callsOf(ui::RecordingContext::Kind::strokePath).size(), 1u);
  }
}

// GoogleTest builds a new fixture for each test, so each one starts with its own application, and
// an appearance set in one test does not reach the next.
class HostingTest : public ::testing::Test {
 protected:
  appkit::testing_only::ScopedFreshApplication freshApplication;
};

TEST_F(HostingTest, KitWindowStyleTitleAndPlacement) {
  for (bool resizable : {false, true}) {
    auto window = kitWindow("About Vesk", {420, 470}, ui::verbatim("x"), resizable);
    // The bits are AppKit's: 0x8003 is titled (1), closable (2) and full-size content (0x8000),
    // and resizing adds 8 to make 0x800B. The bit for miniaturising, 4, is in neither, which is
    // why miniaturize() below has no effect.
    EXPECT_EQ(window->styleMask(), resizable ? 0x800Bu : 0x8003u);
    EXPECT_EQ(window->title(), "About Vesk");
    EXPECT_EQ(window->titleVisibility(), appkit::TitleVisibility::hidden);
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    EXPECT_TRUE(window->isMovableByWindowBackground());
    // Closing must not release the window, as whoever holds it may show it again.
    EXPECT_FALSE(window->isReleasedWhenClosed());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->frame().size, (appkit::Size{420, 470}));
    EXPECT_DOUBLE_EQ(window->frame().midX(), appkit::Screen::main().visibleFrame().midX());
    // Put on screen first, so that the attempt to miniaturise is made on a visible window.
    window->makeKeyAndOrderFront();
    window->miniaturize();
    EXPECT_FALSE(window->isMiniaturized());
  }
}

TEST_F(HostingTest, KitWindowHostsTheViewOnTheKitBackgroundThatFollowsTheAppearance) {
  auto window = kitWindow("Settings", {480, 620}, ui::verbatim("hello"));
  // The content view has to be the hosting view itself, since its host is what gives access to the
  // view tree below.
  auto hosting = std::dynamic_pointer_cast<ui::HostingView>(window->contentView());
  ASSERT_TRUE(hosting);
  EXPECT_EQ(hosting->host().texts(), std::vector<std::string>{"hello"});
  const ui::View& root = hosting->host().rootView();
  EXPECT_EQ(root.modifier<ui::mod::Frame>()->maxWidth, ui::infinity);
  EXPECT_EQ(root.modifier<ui::mod::Frame>()->maxHeight, ui::infinity);
  const ui::View& background = *root.modifier<ui::mod::Background>()->view;
  EXPECT_EQ(background.as<ui::node::Shape>()->fill->color, Kit::background());
  // The background extends past the safe area, so it also lies under the transparent title bar.
  EXPECT_TRUE(background.modifier<ui::mod::IgnoresSafeArea>());

  EXPECT_EQ(window->backgroundColor()->resolve(window->effectiveAppearance()), (ui::RGBA{1, 1, 1, 1}));
  EXPECT_EQ(hosting->host().colorScheme(), ui::ColorScheme::light);
  // Changes the application and not the window, which must follow. The window's colour then
  // resolves to black without being set again, so it has to be a dynamic colour and not a fixed
  // white, and the hosted view switches its scheme as well.
  appkit::Application::shared().setEffectiveAppearance(Appearance::dark());
  EXPECT_EQ(window->backgroundColor()->resolve(window->effectiveAppearance()), (ui::RGBA{0, 0, 0, 1}));
  EXPECT_EQ(hosting->host().colorScheme(), ui::ColorScheme::dark);
  EXPECT_EQ(Kit::background().resolve(hosting->host().appearance()), (ui::RGBA{0, 0, 0, 1}));
}

TEST_F(HostingTest, MenuItemIs320WideWhateverTheViewAsks) {
  // The view asks for 600 points to prove that the item's width of 320 is imposed on it, while the
  // height of 54 is taken from the call.
  ui::mod::Frame wide;
  wide.width = 600;
  auto item = menuItem(ui::verbatim("x").frame(wide), 54);
  // The view supplies the content, so the item has neither a title nor an action of its own.
  EXPECT_EQ(item->title(), "");
  EXPECT_EQ(item->action(), "");
  EXPECT_EQ(item->view()->frame(), appkit::makeRect(0, 0, 320, 54));
}

}  // namespace
}  // namespace vesk
