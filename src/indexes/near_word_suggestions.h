// NearWordSuggestions: one best-first list of near words from a dictionary's trigram and
// phonetic files, for a misspelt word.
//
// The trigram file gives the candidates (the 500 headwords whose shared trigrams weigh most,
// rare trigrams weighing more: TrigramIndexStore::candidates, Selection::weighted); each gets its Jaccard score and its edit distance to
// the word (fuzzy/edit_distance.h, folded, bounded at 2). The phonetic file adds the headwords
// with the word's Metaphone code (at most 50). Words one edit away (neighbours swapped, a
// character deleted; for words of up to five characters also one inserted or replaced) are
// looked up exactly (TrigramIndexStore::exactHeadwords) and join the candidates, because a
// short word or an edit near its start leaves too few shared trigrams to find them. Order:
//   1. candidates within edit distance 2, nearer first; one edit away, the more plausible slip
//      first (fuzzy::EditDistance::slipCost: a swap or a letter left out before a letter added
//      or replaced); then those that also sound alike, then higher score;
//   2. phonetic matches not listed yet, in their stored order;
//   3. the remaining candidates scoring at least 0.3, higher score first;
// ties by fewer characters, then code point order of the composed text. A headword appears
// once (the first spelling met; spellings that fold alike count as one). Either file may be
// missing (nullptr).
//
// Threading: as the stores it reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "indexes/phonetic_index_store.h"
#include "indexes/trigram_index_store.h"

namespace tarnwick::library::NearWordSuggestions {

inline constexpr int kMaxEditDistance = 2;
inline constexpr int kPhoneticLimit = 50;
inline constexpr std::size_t kCandidates = 500;

struct Suggestion {
  std::string headword;
  double score = 0;        // Jaccard similarity of the trigram sets (0 when only phonetic)
  int distance = 0;        // edit distance, kMaxEditDistance + 1 when farther
  bool phonetic = false;   // the word's Metaphone code matches
};

std::vector<Suggestion> near(TrigramIndexStore* trigrams, PhoneticIndexStore* phonetics, std::string_view word,
                             int limit);
// The same with the phonetic file's answer already read: `soundAlikes` is
// PhoneticIndexStore::near(word, kPhoneticLimit) (nullptr: no phonetic file).
std::vector<Suggestion> near(TrigramIndexStore* trigrams, const std::vector<std::string>* soundAlikes,
                             std::string_view word, int limit);

}  // namespace tarnwick::library::NearWordSuggestions
