#include "dictd_sample.h"

#include <cstdint>

#include "files.h"

namespace tarnwick::testing {

namespace {

// A dictd base-64 number: digits "A–Z a–z 0–9 + /", most significant first.
std::string base64Number(std::uint64_t value) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[value % 64]);
    value /= 64;
  } while (value > 0);
  return out;
}

}  // namespace

std::filesystem::path makeDictdSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  std::string index;
  std::string data;
  for (const std::string& word : headwords) {
    const std::string article = "article of " + word + "\n";
    index += word + "\t" + base64Number(data.size()) + "\t" + base64Number(article.size()) + "\n";
    data += article;
  }
  writeText(dir / "sample.dict", data);
  writeText(dir / "sample.index", index);
  return dir / "sample.index";
}

}  // namespace tarnwick::testing
