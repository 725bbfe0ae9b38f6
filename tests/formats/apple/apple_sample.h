// A small valid Apple dictionary for the cross-format tests: its headwords are exactly the given
// UTF-8 strings, in the given order, and the article of each is "article of <word>".
// Test code; writes only inside `dir`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes the bundle Sample.dictionary into `dir` and returns its path (the folder).
std::filesystem::path makeAppleSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
