// The HTML article of one WordNet entry: its part of speech, then one list item per sense with
// the synset's definitions, examples and related words as "bword:" links.
//
//   <p><em>noun</em></p><ol><li><p>definition</p><blockquote>example</blockquote>
//   <p>Synonyms: <a href="bword:domestic%20dog">domestic dog</a></p></li></ol>
//
// Definitions, examples and link texts have & < > escaped; link targets are percent-encoded
// (RFC 3986 unreserved characters kept). Pure; callable from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/wordnet/wordnet_content.h"

namespace tarnwick::wordnet {

// The article label of a part-of-speech code ("other" for codes outside the table).
std::string_view partOfSpeechLabel(std::string_view code);

// A related word of a synset: the first word of an entry carrying it, and its folded form.
struct SynsetMember {
  std::string word;
  std::string folded;
};

// Renders `entry`; `members` lists, per synset, the first words of the entries carrying it.
// Throws WordNetException(articleBudgetExceeded) when the article passes `limit` bytes.
std::string renderArticle(const WordNetEntry& entry, const std::unordered_map<std::string, WordNetGroup>& groups,
                          const std::unordered_map<std::string, std::vector<SynsetMember>>& members,
                          std::uint64_t limit);

}  // namespace tarnwick::wordnet
