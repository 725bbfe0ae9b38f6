// A small valid Babylon dictionary for the cross-format tests: its headwords are exactly the given
// UTF-8 strings, in the given order, and the article of each is "article of <word>".
// Test code; writes only inside `dir`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes sample.bgl (UTF-8 flagged) into `dir` and returns its path.
std::filesystem::path makeBabylonSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
