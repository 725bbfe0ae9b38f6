// What the article view tests read: Debian's WordNet DSL (goldendict-wordnet) and dictd
// dictionaries, opened once per process, and a small DSL dictionary with a resource archive
// made at test time with `zip` (a picture, a sound, a picture the archive lacks, cross-references
// whose words need encoding, a run that is both a cross-reference and a sound).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dict/dictionary_entry.h"
#include "library/format_loads.h"

namespace tarnwick::testing {

// The loaded dictionary, or none when the package is missing (the test then skips).
const library::LoadResult* wordnetDsl();
const library::LoadResult* dictdDictionary(const std::string& name);  // "gcide", "wn"
const library::LoadResult* fixtureDsl();

// The first entry of `word`, shared.
std::shared_ptr<const dict::DictionaryEntry> firstEntry(const library::LoadResult& dictionary, const std::string& word);

// The fixture's cross-reference words, in article order.
inline const std::vector<std::string>& fixtureReferences() {
  static const std::vector<std::string> words{"and/or", "50%25", "x y", "C/C++", "a%20b"};
  return words;
}

}  // namespace tarnwick::testing
