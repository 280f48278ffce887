/*
 * Turns fonts and texts into Pango layouts and measures them in points. A measurement looks its
 * key up in a cache, and on a miss builds a layout, reads its logical extents, scales them down
 * from Pango units and stores the result. The const methods fill these caches without a lock, so
 * concurrent calls on one measurer need synchronising from outside.
 */
#include "render/pango_measurer.hpp"

namespace vesk::render {
namespace {

PangoWeight pangoWeight(ui::Weight weight) {
  switch (weight) {
    case ui::Weight::ultraLight: return PANGO_WEIGHT_ULTRALIGHT;
    case ui::Weight::thin: return PANGO_WEIGHT_THIN;
    case ui::Weight::light: return PANGO_WEIGHT_LIGHT;
    case ui::Weight::regular: return PANGO_WEIGHT_NORMAL;
    case ui::Weight::medium: return PANGO_WEIGHT_MEDIUM;
    case ui::Weight::semibold: return PANGO_WEIGHT_SEMIBOLD;
    case ui::Weight::bold: return PANGO_WEIGHT_BOLD;
    // Pango's names sit one step off here: its ultrabold is weight 800 and its heavy is 900, so
    // heavy and black keep their order.
    case ui::Weight::heavy: return PANGO_WEIGHT_ULTRABOLD;
    case ui::Weight::black: return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

const char* familyOf(ui::FontDesign design) {
  switch (design) {
    case ui::FontDesign::monospaced: return "monospace";
    case ui::FontDesign::serif: return "serif";
    default: return systemFamily;
  }
}

}  // namespace

PangoFontDescription* fontDescription(const ui::Font& font) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, familyOf(font.design));
  pango_font_description_set_weight(description, pangoWeight(font.weight));
  // Absolute: one point of the views is one unit of the drawing, whatever the
  // resolution Pango assumes.
  pango_font_description_set_absolute_size(description, font.size * PANGO_SCALE);
  return description;
}

PangoLayout* makeLayout(PangoContext* context, std::string_view text, const ui::Font& font, double tracking) {
  PangoLayout* layout = pango_layout_new(context);
  // The byte length is passed along because a string_view need not end in a null character.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  PangoFontDescription* description = fontDescription(font);
  pango_layout_set_font_description(layout, description);
  // The layout keeps its own copy of the description, so this one can go.
  pango_font_description_free(description);
  // Line breaks in the text stay on the one line instead of starting new paragraphs; with no width
  // set, nothing wraps either.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  if (tracking != 0) {
    PangoAttrList* attributes = pango_attr_list_new();
    // A tracking of 0.5 becomes 512 Pango units. The list takes ownership of the attribute, and
    // the layout takes its own reference to the list, hence the single unref below.
    pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(static_cast<int>(tracking * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  return layout;
}

cairo_font_options_t* linearFontOptions() {
  cairo_font_options_t* options = cairo_font_options_create();
  // Hinted metrics would round advances to whole device pixels, making widths depend on the scale.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  return options;
}

PangoTextMeasurer::PangoTextMeasurer() : context_(pango_font_map_create_context(pango_cairo_font_map_get_default())) {
  cairo_font_options_t* options = linearFontOptions();
  pango_cairo_context_set_font_options(context_, options);
  cairo_font_options_destroy(options);
}

PangoTextMeasurer::~PangoTextMeasurer() { g_object_unref(context_); }

// A font property that comes to affect the layout must be added to this key, or different fonts
// would share cached results.
PangoTextMeasurer::Key PangoTextMeasurer::keyOf(std::string_view text, const ui::Font& font, double tracking) {
  return Key{std::string(text), font.size, static_cast<int>(font.weight), static_cast<int>(font.design), tracking};
}

double PangoTextMeasurer::width(std::string_view text, const ui::Font& font, double tracking) const {
  Key key = keyOf(text, font, tracking);
  auto found = widths_.find(key);
  if (found != widths_.end()) return found->second;
  PangoLayout* layout = makeLayout(context_, text, font, tracking);
  PangoRectangle logical;
  // The logical extents count advances, so spaces take up width although they leave no ink.
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  double width = static_cast<double>(logical.width) / PANGO_SCALE;
  widths_.emplace(std::move(key), width);
  return width;
}

double PangoTextMeasurer::lineHeight(const ui::Font& font) const {
  Key key = keyOf("", font, 0);
  auto found = lineHeights_.find(key);
  if (found != lineHeights_.end()) return found->second;
  // The logical height comes from the font's ascent and descent rather than the ink, so a short
  // sample is enough.
  PangoLayout* layout = makeLayout(context_, "Hg", font, 0);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  double height = static_cast<double>(logical.height) / PANGO_SCALE;
  lineHeights_.emplace(std::move(key), height);
  return height;
}

}  // namespace vesk::render
