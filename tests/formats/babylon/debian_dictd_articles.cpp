/*
 * Reads articles from an installed dictd dictionary. The data file is unpacked whole into memory,
 * then the index is read line by line, and each line's headword, offset and length select a slice
 * of that text. Index lines that are malformed or point outside the data are skipped.
 */
#include "debian_dictd_articles.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tarnwick::testing {

namespace {

// The most significant digit comes first and there is no padding: "BA" is 1 * 64 + 0 = 64. An
// empty string gives 0.
std::optional<std::size_t> base64Number(const std::string& digits) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t value = 0;
  for (char c : digits) {
    const auto at = kAlphabet.find(c);
    if (at == std::string::npos) return std::nullopt;
    value = value * 64 + at;
  }
  return value;
}

std::optional<std::string> gunzip(const std::filesystem::path& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) return std::nullopt;
  std::string out;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  gzclose(file);
  if (n < 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<SampleArticle>> dictdSample(const std::string& name, std::size_t count,
                                                      const std::vector<std::string>& also) {
  const std::filesystem::path base = std::filesystem::path("/usr/share/dictd") / name;
  std::ifstream index(base.string() + ".index");
  if (!index) return std::nullopt;
  const auto data = gunzip(base.string() + ".dict.dz");
  if (!data) return std::nullopt;
  std::vector<SampleArticle> articles;
  std::size_t regular = 0;
  std::string line;
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string headword, offset, length;
    if (!std::getline(fields, headword, '\t') || !std::getline(fields, offset, '\t') ||
        !std::getline(fields, length, '\t')) {
      continue;
    }
    if (headword.rfind("00-database", 0) == 0 || headword.rfind("00database", 0) == 0) continue;
    const bool wanted = std::find(also.begin(), also.end(), headword) != also.end();
    // Reading goes on after the count is reached, because a headword from `also` may stand
    // anywhere later in the index.
    if (regular >= count && !wanted) continue;
    const auto start = base64Number(offset), size = base64Number(length);
    // Start is checked first, so the subtraction cannot wrap; comparing the size with what remains
    // also avoids an overflowing sum.
    if (!start || !size || *start > data->size() || *size > data->size() - *start) continue;
    articles.push_back({headword, data->substr(*start, *size)});
    if (!wanted) ++regular;
  }
  return articles;
}

}  // namespace tarnwick::testing
