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
  std::vector<std::uint8_t> idx;
  std::string data;
  for (const std::string& word : headwords) {
    const std::string article = "article of " + word;
    idx.insert(idx.end(), word.begin(), word.end());
    idx.push_back(0);
    putU32BE(idx, static_cast<std::uint32_t>(data.size()));
    putU32BE(idx, static_cast<std::uint32_t>(article.size()));
    data += article;
  }
  writeBytes(dir / "sample.idx", idx);
  writeText(dir / "sample.dict", data);
  writeText(dir / "sample.ifo", "StarDict's dict ifo file\nversion=2.4.2\nwordcount=" + std::to_string(headwords.size()) +
                                    "\nidxfilesize=" + std::to_string(idx.size()) +
                                    "\nbookname=Sample StarDict\nsametypesequence=m\n");
  return dir / "sample.ifo";
}

}  // namespace tarnwick::testing
