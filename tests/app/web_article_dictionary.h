// The real dictionary whose articles the reader draws in its web view: FreeDict's English-French
// TEI file (Debian's source package freedict, unpacked by scripts/fetch-freedict-tei.sh into the
// cache folder the build names; $TARNWICK_FREEDICT_DIR stands in for it). Its entries are
// divisions and spans with classes ("house": <div class="tei_entry">…), which only the web view
// shows; "alarm", ten senses long, is a page that scrolls.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace tarnwick::app {

inline std::filesystem::path webArticleDictionary() {
  const char* cache = std::getenv("TARNWICK_FREEDICT_DIR");
  return std::filesystem::path(cache != nullptr ? cache : TARNWICK_FREEDICT_DIR) / "eng-fra.tei";
}

inline bool webArticleDictionaryInstalled() { return std::filesystem::exists(webArticleDictionary()); }

// Why a test that needs the web view's dictionary is skipped.
inline constexpr const char* kNoWebArticleDictionary =
    "FreeDict's eng-fra.tei is missing: run scripts/fetch-freedict-tei.sh";

}  // namespace tarnwick::app
