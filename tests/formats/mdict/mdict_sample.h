// A small MDict article file for tests of other modules (the cross-format table).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes `dir`/sample.mdx whose keys are exactly `headwords` (UTF-8), each with the HTML record
// "article of <word>", and returns its path.
std::filesystem::path makeMdictSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
