// A small Slob dictionary for tests of other modules (the cross-format table).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes `dir`/sample.slob whose refs are exactly `headwords` (UTF-8), each pointing to the HTML
// item "article of <word>" (zlib bins), and returns its path.
std::filesystem::path makeSlobSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
