/*
 * Derives a dictionary's language pair from its index file name. freeDictLanguagePair lowers the
 * name, peels off the extensions and an optional prefix, and accepts what is left only if it is
 * two codes joined by a hyphen. Each half then goes through knownLanguageCode, which looks in the
 * sorted code table first and in the bibliographic aliases second. One unknown half rejects the
 * whole name.
 */
#include "formats/dictd/dictd_languages.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace tarnwick::dictd {

namespace {

// ISO 639-3 codes of the languages FreeDict publishes dictionaries in, and of other widely
// used languages; sorted for the binary search.
constexpr std::array<std::string_view, 97> kCodes = {
    "afr", "amh", "ara", "arg", "ast", "aze", "bel", "ben", "bod", "bos", "bre", "bul",
    "cat", "ces", "ckb", "cmn", "cor", "cym", "dan", "deu", "ell", "eng", "epo", "est",
    "eus", "fao", "fas", "fil", "fin", "fra", "fry", "gla", "gle", "glg", "grc", "guj",
    "hat", "hau", "heb", "hin", "hrv", "hun", "hye", "ibo", "ind", "isl", "ita", "jpn",
    "kat", "kaz", "kha", "khm", "kor", "kur", "lao", "lat", "lav", "lit", "ltz", "mal",
    "mar", "mkd", "mlt", "mon", "mri", "msa", "mya", "nep", "nld", "nno", "nob", "nor",
    "oci", "pan", "pes", "pol", "por", "ron", "rus", "san", "slk", "slv", "som", "spa",
    "sqi", "srp", "swa", "swe", "swh", "tam", "tgl", "tha", "tur", "ukr", "urd", "vie", "zho",
};
// The bibliographic ISO 639-2 codes that differ from the ISO 639-3 ones, and the code they stand for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kBibliographic = {{
    {"alb", "sqi"}, {"arm", "hye"}, {"baq", "eus"}, {"bur", "mya"}, {"chi", "zho"}, {"cze", "ces"},
    {"dut", "nld"}, {"fre", "fra"}, {"geo", "kat"}, {"ger", "deu"}, {"gre", "ell"}, {"ice", "isl"},
    {"mac", "mkd"}, {"mao", "mri"}, {"may", "msa"}, {"per", "fas"}, {"rum", "ron"}, {"slo", "slk"},
    {"tib", "bod"}, {"wel", "cym"},
}};

// Changes A to Z only and ignores the locale, so results do not vary with the system's settings.
std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Leaves text untouched when the suffix is absent, so a failed attempt can be followed by another.
bool removeSuffix(std::string& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.resize(text.size() - suffix.size());
  return true;
}

}  // namespace

std::optional<std::string_view> knownLanguageCode(std::string_view code) {
  if (code.size() != 3) return std::nullopt;
  const std::string lower = lowerAscii(code);
  if (std::binary_search(kCodes.begin(), kCodes.end(), std::string_view(lower))) {
    // Searched again to return the table's own element: a view of the local lower would dangle
    // once the function returns, while table entries point at string literals.
    return *std::lower_bound(kCodes.begin(), kCodes.end(), std::string_view(lower));
  }
  for (const auto& [bibliographic, terminology] : kBibliographic) {
    if (bibliographic == lower) return terminology;
  }
  return std::nullopt;
}

std::optional<dict::LanguagePair> freeDictLanguagePair(std::string_view indexFileName) {
  std::string stem = lowerAscii(indexFileName);
  // At most one compression suffix goes, and ".index" must come right before it.
  // "freedict-ger-ENG.index.dz" shrinks to "ger-eng" and yields deu and eng.
  if (!removeSuffix(stem, ".gz")) removeSuffix(stem, ".dz");
  if (!removeSuffix(stem, ".index")) return std::nullopt;
  // 9 is the length of "freedict-".
  if (stem.starts_with("freedict-")) stem.erase(0, 9);
  // Exactly "xxx-yyy": two three-letter codes, nothing before or after.
  if (stem.size() != 7 || stem[3] != '-') return std::nullopt;
  // The length and hyphen checks above make both substrings exactly three characters, at positions
  // 0 and 4.
  const auto source = knownLanguageCode(std::string_view(stem).substr(0, 3));
  const auto target = knownLanguageCode(std::string_view(stem).substr(4, 3));
  if (!source || !target) return std::nullopt;
  return dict::LanguagePair{std::string(*source), std::string(*target)};
}

}  // namespace tarnwick::dictd
