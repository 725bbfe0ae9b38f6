/*
 * Gives each headword its own article and ref, in the order received, and lets writeSlob turn them
 * into bytes. Headword i lands in bin i / 500 as item i % 500, so index 1,234 is item 234 of bin
 * 2.
 */
#include "slob_sample.h"

#include "files.h"
#include "slob_writer.h"

namespace tarnwick::testing {

std::filesystem::path makeSlobSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  constexpr std::size_t kItemsPerBin = 500;
  slob::testing::SlobContents contents;
  contents.compression = "zlib";
  contents.tags = {{"label", "Sample"}};
  for (std::size_t i = 0; i < headwords.size(); ++i) {
    // True at index 0, so back() below has a bin to use.
    if (i % kItemsPerBin == 0) contents.bins.emplace_back();
    contents.bins.back().push_back({0, "article of " + headwords[i]});
    contents.refs.push_back({headwords[i], static_cast<std::uint32_t>(i / kItemsPerBin),
                             static_cast<std::uint16_t>(i % kItemsPerBin), ""});
  }
  const auto path = dir / "sample.slob";
  writeBytes(path, slob::testing::writeSlob(contents));
  return path;
}

}  // namespace tarnwick::testing
