/*
 * Finds a picture file beside a dictionary by building candidate paths and reading them in turn,
 * and derives badge letters from a title and a hue from a key. The path building does not touch
 * the disk; only the reading step does. No state is kept between calls.
 */
#include "dict/dictionary_icon.h"

#include <cstdint>

#include "dict/file_read.h"
#include "text/unicode.h"

namespace tarnwick::dict::DictionaryIcon {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool isWhiteSpaceChar(std::string_view ch) {
  std::u32string cps = text::toCodePoints(ch);
  return !cps.empty() && text::isWhiteSpace(cps.front());
}

}  // namespace

std::vector<std::filesystem::path> sidecarImageCandidates(const std::filesystem::path& dictionary) {
  std::filesystem::path location = dictionary;
  // A trailing slash leaves the file name empty, which would give an empty stem and so no
  // candidates at all.
  if (!location.has_filename()) location = location.parent_path();  // "…/Bundle.apple/"
  const std::filesystem::path folder = location.parent_path();
  const std::filesystem::path name = location.filename();

  std::vector<std::string> stems;
  const std::string lowerName = text::toLower(name.string());
  // For "word.dsl.dz" the stems are "word" and then "word.dsl", so word.png is tried before
  // word.dsl.png.
  if (endsWith(lowerName, ".dsl.dz") || endsWith(lowerName, ".xdxf.dz")) {
    stems.push_back(name.stem().stem().string());
  }
  stems.push_back(name.stem().string());

  std::vector<std::filesystem::path> candidates;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    const std::string& stem = stems[i];
    // The two stems coincide for a name such as ".dsl.dz", where a leading dot starts no extension
    // and both come out as ".dsl".
    if (stem.empty() || (i > 0 && stem == stems[0])) continue;
    for (std::string_view extension : imageExtensions) {
      candidates.push_back(folder / (stem + "." + std::string(extension)));
    }
  }
  return candidates;
}

std::optional<std::vector<std::uint8_t>> sidecarImageData(const std::filesystem::path& dictionary) {
  for (const auto& candidate : sidecarImageCandidates(dictionary)) {
    if (auto data = readRegularFile(candidate)) return data;
  }
  return std::nullopt;
}

std::string abbreviation(std::string_view title) {
  std::vector<std::vector<std::string_view>> words;
  bool inWord = false;
  for (std::string_view ch : text::graphemes(title)) {
    if (isWhiteSpaceChar(ch)) {
      inWord = false;
      continue;
    }
    if (!inWord) {
      if (words.size() == 2) break;  // only the first two words matter
      // A word is opened only when a character is ready to go into it, so no word is empty and the
      // [0] reads below always find one.
      words.emplace_back();
      inWord = true;
    }
    words.back().push_back(ch);
  }
  std::string letters;
  if (words.empty()) return "?";
  if (words.size() == 1) {
    for (std::size_t i = 0; i < words[0].size() && i < 2; ++i) letters.append(words[0][i]);
  } else {
    letters.append(words[0][0]);
    letters.append(words[1][0]);
  }
  return text::toUpper(letters);
}

double hue(std::string_view key) {
  if (key.empty()) return 61.0 / 360.0;
  std::uint32_t hash = 2166136261u;
  for (char c : key) {
    // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, which would
    // change the hash between platforms.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return static_cast<double>(hash % 360u) / 360.0;
}

}  // namespace tarnwick::dict::DictionaryIcon
