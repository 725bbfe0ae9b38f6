// A small valid WordNet (LMF XML) for tests of several formats at once: one noun entry per
// headword, each with a synset of its own defined as "article of <headword>".
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Writes `dir`/sample.xml (one lexicon, label "Sample WordNet", language "en") with one
// lexical entry per headword, in the order given, and returns its path. Headwords of more than
// 512 bytes or that fold to nothing are kept in the file but dropped by the reader. Throws
// std::runtime_error when the file cannot be written.
std::filesystem::path makeWordNetSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

}  // namespace tarnwick::testing
