// A small valid DSL dictionary for tests of several formats at once: one card per headword,
// whose article is "article of <headword>".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes `dir`/sample.dsl (UTF-8 with a byte-order mark, a #NAME "Sample DSL" header) with one
// card per headword, in the order given, and returns its path. Headwords are written as given:
// they must not begin with white space or "#", and must hold no line break or brace (braces
// mark parts of a DSL headword that are not indexed). Markup characters of the article are
// escaped (a "<<" in a headword would still make a reference of its article). Throws std::runtime_error when the file cannot be written.
std::filesystem::path makeDslSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);
inline std::filesystem::path makeDSLSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  return makeDslSample(dir, headwords);
}

}  // namespace tarnwick::testing
