#include "dsl_sample.h"

#include <fstream>
#include <stdexcept>

namespace tarnwick::testing {

std::filesystem::path makeDslSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  const std::filesystem::path path = dir / "sample.dsl";
  std::string text = "\xEF\xBB\xBF#NAME \"Sample DSL\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n";
  for (const std::string& headword : headwords) {
    text += headword + "\n\t[m1]article of ";
    for (const char c : headword) {
      if (c == '[' || c == ']' || c == '\\') text += '\\';
      text += c;
    }
    text += "\n\n";
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  return path;
}

}  // namespace tarnwick::testing
