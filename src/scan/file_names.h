// File-name helpers of the folder scan and the validation: ASCII lower case (extensions and the
// registry's suffixes are ASCII) and the extension after the last dot.
#pragma once

#include <string>

namespace tarnwick::scan {

inline std::string lowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The extension after the last dot of the name, without the dot; empty for none or a leading dot.
inline std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace tarnwick::scan
