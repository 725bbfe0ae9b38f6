// A small valid Sdict dictionary for the cross-format tests: its headwords are exactly the given
// UTF-8 strings, in the given order, and the article of each is "article of <word>".
// Test code; writes only inside `dir`.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes sample.dct (zlib articles) into `dir` and returns its path.
std::filesystem::path makeSdictSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
