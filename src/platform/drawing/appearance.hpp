#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vesk::appkit {

// A named appearance (light, dark and their variants). Code that draws asks it
// for its best match among the names it knows how to draw for.
class Appearance {
 public:
  static inline const std::string aqua = "NSAppearanceNameAqua";
  static inline const std::string darkAqua = "NSAppearanceNameDarkAqua";
  static inline const std::string vibrantLight = "NSAppearanceNameVibrantLight";
  static inline const std::string vibrantDark = "NSAppearanceNameVibrantDark";
  static inline const std::string highContrastAqua = "NSAppearanceNameAccessibilityHighContrastAqua";
  static inline const std::string highContrastDarkAqua = "NSAppearanceNameAccessibilityHighContrastDarkAqua";

  // The system's appearances by name; an unknown name matches nothing.
  static Appearance named(const std::string& name);
  static Appearance light() { return named(aqua); }
  static Appearance dark() { return named(darkAqua); }

  // `standsFor` lists, in order of preference, the names this appearance can be
  // drawn as.
  Appearance(std::string name, std::vector<std::string> standsFor);

  const std::string& name() const { return name_; }
  // The first name this appearance stands for that is among `names`.
  std::optional<std::string> bestMatch(const std::vector<std::string>& names) const;
  // The test every light/dark colour of the application uses.
  bool isDark() const;

  bool operator==(const Appearance& other) const { return name_ == other.name_; }

 private:
  std::string name_;
  std::vector<std::string> standsFor_;
};

}  // namespace vesk::appkit
