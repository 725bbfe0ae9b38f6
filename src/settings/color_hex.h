// Color: an sRGB colour without a toolkit (components 0…1, opaque), as the two article
// background settings store it: six hexadecimal digits without "#".
//
//   fromHex: white space and line breaks trimmed from both ends, then one leading "#" dropped;
//            exactly six hexadecimal digits (either case) give red, green and blue; anything
//            else gives nothing.
//   hexString: each component times 255, rounded half away from zero, as "%02X%02X%02X";
//            a component that is not a number reads as white, and components are kept in 0…1.
// fromHex followed by hexString gives the six digits back in upper case.
//
// A plain value; every function is pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::settings {

struct Color {
  double red = 1.0;
  double green = 1.0;
  double blue = 1.0;

  static std::optional<Color> fromHex(std::string_view text);
  std::string hexString() const;

  // The defaults of "articleBackgroundHex" ("FEFDEB") and "articleBackgroundDarkHex" ("201E16").
  static Color articleBackgroundDefault();
  static Color articleBackgroundDarkDefault();

  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace tarnwick::settings
