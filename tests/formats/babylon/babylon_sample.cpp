/*
 * Builds the sample through BglWriter: both properties go in ahead of the records, then one record
 * per headword, so a repeated headword would give a repeated record.
 */
#include "babylon_sample.h"

#include "bgl_writer.h"

namespace tarnwick::testing {

std::filesystem::path makeBabylonSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  BglWriter writer;
  writer.property(0x01, bglBytes("Sample Babylon"))
      .property(0x11, {0x00, 0x00, 0x80, 0x00});  // flags: the texts are UTF-8
  for (const std::string& word : headwords) writer.entry(bglBytes(word), bglBytes("article of " + word));
  const auto path = dir / "sample.bgl";
  writer.write(path);
  return path;
}

}  // namespace tarnwick::testing
