// A small valid XDXF dictionary for tests of several formats at once: one article per
// headword, whose text is "article of <headword>".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes `dir`/sample.xdxf (UTF-8, full name "Sample XDXF", English to English) with one <ar>
// per headword, in the order given, its <k> the headword with &, < and > escaped, and returns
// its path. Throws std::runtime_error when the file cannot be written.
std::filesystem::path makeXdxfSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
