/*
 * Turns a word list into an archive in one pass: each sorted word becomes one article blob and one
 * entry pointing at it, then writeZim serialises the lot.
 */
#include "zim_sample.h"

#include <algorithm>

#include "files.h"
#include "zim_writer.h"

namespace tarnwick::testing {

std::filesystem::path makeZimSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  constexpr std::size_t kBlobsPerCluster = 500;
  std::vector<std::string> sorted = headwords;  // entries go in URL order
  std::sort(sorted.begin(), sorted.end());
  zim::testing::ZimContents contents;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // Opens a Zstandard cluster before back() is used. The word at index 1203 lands in cluster 2
    // as blob 203.
    if (i % kBlobsPerCluster == 0) contents.clusters.push_back({5, false, {}});
    contents.clusters.back().blobs.push_back("article of " + sorted[i]);
    contents.entries.push_back({'C', sorted[i], sorted[i], 0, static_cast<std::uint32_t>(i / kBlobsPerCluster),
                                static_cast<std::uint32_t>(i % kBlobsPerCluster)});
  }
  const auto path = dir / "sample.zim";
  writeBytes(path, zim::testing::writeZim(contents));
  return path;
}

}  // namespace tarnwick::testing
