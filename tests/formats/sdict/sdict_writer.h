// A test-side writer of Sdict (.dct) files, from the format's description: a 43-byte header,
// a short index, the title, copyright and version records, the full index (with a zero record
// after the last one, as readers that walk it to the end expect) and the articles, each
// length-prefixed and compressed with the file's method (0 stored, 1 zlib, 2 bzip2).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

using SdictBytes = std::vector<std::uint8_t>;

struct SdictWord {
  std::string headword;
  std::string article;
  // Share the article of an earlier word (its index in the list) instead of writing one.
  int sharesArticleOf = -1;
};

struct SdictContents {
  std::string inputLanguage = "en";
  std::string outputLanguage = "de";
  std::uint8_t compression = 1;  // the whole byte, high nibble included
  std::string title = "Sample";
  std::vector<SdictWord> words;
};

// The file, and, when `declaredWords` is set, that word count instead of the real one.
SdictBytes sdictFile(const SdictContents& contents, std::optional<std::uint32_t> declaredWords = std::nullopt);
void writeSdict(const std::filesystem::path& path, const SdictContents& contents);

// The payload of a record under a method: stored, zlib or bzip2.
SdictBytes sdictCompress(const std::string& text, int method);

}  // namespace tarnwick::testing
