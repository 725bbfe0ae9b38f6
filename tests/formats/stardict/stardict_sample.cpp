/*
 * Builds the three files of a StarDict dictionary from pairs of headword and article. The articles
 * are joined into one data string while the index notes where each lies, and the .ifo then states
 * the record count and the index size that result. The plain sample takes the same path with
 * made-up articles.
 */
#include "stardict_sample.h"

#include <cstdint>

#include "files.h"

namespace tarnwick::testing {

namespace {

void putU32BE(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

std::filesystem::path makeStarDictSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  std::vector<std::pair<std::string, std::string>> articles;
  for (const std::string& word : headwords) articles.emplace_back(word, "article of " + word);
  return makeStarDict(dir, "sample", "Sample StarDict", 'm', articles);
}

std::filesystem::path makeStarDict(const std::filesystem::path& dir, const std::string& name, const std::string& title,
                                   char type, const std::vector<std::pair<std::string, std::string>>& articles) {
  std::vector<std::uint8_t> idx;
  std::string data;
  for (const auto& [word, article] : articles) {
    idx.insert(idx.end(), word.begin(), word.end());
    idx.push_back(0);
    // The offset is the data length before the article is appended: "house" gets offset 0 and size
    // 16, and "Straße" after it gets offset 16 and size 18, counted in bytes.
    putU32BE(idx, static_cast<std::uint32_t>(data.size()));
    putU32BE(idx, static_cast<std::uint32_t>(article.size()));
    data += article;
  }
  writeBytes(dir / (name + ".idx"), idx);
  writeText(dir / (name + ".dict"), data);
  writeText(dir / (name + ".ifo"), "StarDict's dict ifo file\nversion=2.4.2\nwordcount=" + std::to_string(articles.size()) +
                                       "\nidxfilesize=" + std::to_string(idx.size()) + "\nbookname=" + title +
                                       "\nsametypesequence=" + std::string(1, type) + "\n");
  return dir / (name + ".ifo");
}

}  // namespace tarnwick::testing
