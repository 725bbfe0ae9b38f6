// A small valid StarDict dictionary for the cross-format tests: its headwords are exactly the given
// UTF-8 strings, in the given order, and the article of each is "article of <word>".
// Test code; writes only inside `dir`.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing {

// Writes sample.ifo, sample.idx and sample.dict into `dir` and returns the .ifo path.
std::filesystem::path makeStarDictSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords);

// Writes `name`.ifo, `name`.idx and `name`.dict into `dir`: the dictionary `title` whose articles,
// all of the StarDict type `type` ('m' plain text, 'h' HTML …), are `articles` (headword, article)
// in the given order (the reader expects them sorted). Returns the .ifo path.
std::filesystem::path makeStarDict(const std::filesystem::path& dir, const std::string& name, const std::string& title,
                                   char type, const std::vector<std::pair<std::string, std::string>>& articles);

}  // namespace tarnwick::testing
