// A small ZIM archive for tests of other modules (the cross-format table).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes `dir`/sample.zim whose articles are exactly `headwords` (UTF-8; each the URL and title of
// a text/html entry "article of <word>" in Zstandard clusters), and returns its path.
std::filesystem::path makeZimSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
