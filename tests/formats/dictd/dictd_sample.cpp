/*
 * Writes dictd test dictionaries as an index and data pair. The articles are joined without
 * separators, and each index line locates its own by byte offset and length.
 */
#include "dictd_sample.h"

#include <cstdint>

#include "files.h"

namespace tarnwick::testing {

namespace {

}  // namespace

std::string base64Number(std::uint64_t value) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Runs at least once, so 0 gives "A" rather than an empty field; 64 gives "BA".
  do {
    out.insert(out.begin(), kDigits[value % 64]);
    value /= 64;
  } while (value > 0);
  return out;
}

std::filesystem::path makeDictdSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string& word : headwords) entries.emplace_back(word, "article of " + word + "\n");
  return makeDictdDictionary(dir, "sample", entries);
}

std::filesystem::path makeDictdDictionary(const std::filesystem::path& dir, const std::string& name,
                                          const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string index;
  std::string data;
  for (const auto& [word, article] : entries) {
    // The offset is the data size before this article is appended: after "article of house\n" (17
    // bytes) the next entry starts at "R".
    index += word + "\t" + base64Number(data.size()) + "\t" + base64Number(article.size()) + "\n";
    data += article;
  }
  writeText(dir / (name + ".dict"), data);
  writeText(dir / (name + ".index"), index);
  return dir / (name + ".index");
}

}  // namespace tarnwick::testing
