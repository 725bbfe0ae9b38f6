// A small LSD dictionary for tests of other modules (the cross-format table).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes `dir`/sample.lsd whose headwords are exactly `headwords` (UTF-8), each with the article
// "article of <word>", and returns its path.
std::filesystem::path makeLsdSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
