// A small valid Dictd dictionary for the cross-format tests: its headwords are exactly the given
// UTF-8 strings, in the given order, and the article of each is "article of <word>".
// Test code; writes only inside `dir`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes sample.index and sample.dict into `dir` and returns the index path.
std::filesystem::path makeDictdSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
