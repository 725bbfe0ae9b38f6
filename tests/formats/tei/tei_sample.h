// A small valid Tei dictionary for the cross-format tests: its headwords are exactly the given
// UTF-8 strings, in the given order, and the article of each is "article of <word>".
// Test code; writes only inside `dir`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes eng-deu.tei (UTF-8) into `dir` and returns its path.
std::filesystem::path makeTeiSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
