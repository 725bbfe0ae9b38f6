// A small valid Dictd dictionary for the cross-format tests: its headwords are exactly the given
// UTF-8 strings, in the given order, and the article of each is "article of <word>".
// Test code; writes only inside `dir`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// A dictd base-64 number: digits "A–Z a–z 0–9 + /", most significant first.
std::string base64Number(std::uint64_t value);

// Writes sample.index and sample.dict into `dir` and returns the index path.
std::filesystem::path makeDictdSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

// Writes <name>.index and <name>.dict of these entries (headword, article), in this order, into
// `dir` and returns the index path (an entry "00-database-short" gives the dictionary's title).
std::filesystem::path makeDictdDictionary(const std::filesystem::path& dir, const std::string& name,
                                          const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace tarnwick::testing
