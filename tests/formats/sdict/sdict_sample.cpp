/*
 * Builds an SdictContents with one separate article per headword and has writeSdict turn it into a
 * file, leaving languages and compression at their defaults.
 */
#include "sdict_sample.h"

#include "sdict_writer.h"

namespace tarnwick::testing {

std::filesystem::path makeSdictSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  SdictContents contents;
  contents.title = "Sample Sdict";
  for (const std::string& word : headwords) contents.words.push_back(SdictWord{word, "article of " + word});
  const auto path = dir / "sample.dct";
  writeSdict(path, contents);
  return path;
}

}  // namespace tarnwick::testing
