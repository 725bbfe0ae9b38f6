/*
 * Collects near words in three passes into one list of Ranked entries, then sorts it once. Trigram
 * candidates come first, then exact look-ups of the spellings from oneEditAway, then the
 * sound-alikes. The passes share byFolded, which maps a folded headword to its place in the list:
 * the pass that keeps a word first fixes its spelling, score and group, and a later sound-alike
 * only sets a flag on it. The overload taking a phonetic store reads the sound-alikes and hands
 * over to the other.
 */
#include "indexes/near_word_suggestions.h"

#include <algorithm>
#include <unordered_map>

#include "fuzzy/edit_distance.h"
#include "fuzzy/trigram.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::library::NearWordSuggestions {
namespace {

// The words one edit away from `folded`, by user-perceived character: every swap of two
// neighbours and every deletion; for words of at most kShortWord characters also every
// insertion and substitution of a letter a-z or of one of the word's own characters.
constexpr std::size_t kShortWord = 5;
constexpr std::size_t kLongestProbed = 24;

// A word of n characters gives n-1 swaps and n deletions; a short one adds 2n+1 spellings per
// letter of the alphabet, so "ciing" makes 4 + 5 + 26 * 11 = 295 before duplicates go. The views
// in `chars` point into `folded`, which must outlive them.
std::vector<std::string> oneEditAway(const std::string& folded) {
  const std::vector<std::string_view> chars = text::graphemes(folded);
  std::vector<std::string> out;
  if (chars.empty() || chars.size() > kLongestProbed) return out;
  auto join = [&](std::size_t skip, std::string_view insert, std::size_t at, bool swapAt) {
    std::string w;
    // Runs one step past the last character so that an insertion at the end happens before the
    // break. `insert` is written ahead of the skip test: with `skip` equal to `at` the letter
    // replaces the character, otherwise it is added in front of it.
    for (std::size_t i = 0; i <= chars.size(); ++i) {
      if (i == at) w += insert;
      if (i == chars.size()) break;
      if (i == skip) continue;
      if (swapAt && i == at && i + 1 < chars.size()) {
        w += chars[i + 1];
        w += chars[i];
        ++i;
        continue;
      }
      w += chars[i];
    }
    return w;
  };
  // An index the loop in join never reaches, which turns off `skip` or `at`.
  const std::size_t none = chars.size() + 1;
  for (std::size_t i = 0; i + 1 < chars.size(); ++i) out.push_back(join(none, {}, i, true));
  for (std::size_t i = 0; i < chars.size(); ++i) out.push_back(join(i, {}, none, false));
  if (chars.size() <= kShortWord) {
    std::vector<std::string> alphabet;
    for (char c = 'a'; c <= 'z'; ++c) alphabet.emplace_back(1, c);
    for (std::string_view c : chars) {
      if (std::find(alphabet.begin(), alphabet.end(), c) == alphabet.end()) alphabet.emplace_back(c);
    }
    for (const std::string& letter : alphabet) {
      for (std::size_t i = 0; i <= chars.size(); ++i) out.push_back(join(none, letter, i, false));
      for (std::size_t i = 0; i < chars.size(); ++i) out.push_back(join(i, letter, i, false));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // An edit can give the word itself back: swapping the two i's of "ciing" changes nothing.
  out.erase(std::remove(out.begin(), out.end(), folded), out.end());
  return out;
}

struct Ranked {
  Suggestion suggestion;
  int group = 0;
  double slip = 1;  // one edit away: fuzzy::EditDistance::slipCost
  std::size_t length = 0;
  std::string orderKey;
};

}  // namespace

std::vector<Suggestion> near(TrigramIndexStore* trigrams, PhoneticIndexStore* phonetics, std::string_view word,
                             int limit) {
  if (limit <= 0) return {};
  // The cast selects the overload that takes a list; passing `phonetics` on would call this
  // function again without end.
  if (phonetics == nullptr) return near(trigrams, static_cast<const std::vector<std::string>*>(nullptr), word, limit);
  const std::vector<std::string> soundAlikes = phonetics->near(word, kPhoneticLimit);
  return near(trigrams, &soundAlikes, word, limit);
}

std::vector<Suggestion> near(TrigramIndexStore* trigrams, const std::vector<std::string>* soundAlikes,
                             std::string_view word, int limit) {
  if (limit <= 0) return {};
  const std::string folded = text::fold(word);
  if (folded.empty()) return {};
  std::vector<Ranked> ranked;
  // Holds indices, not pointers, because `ranked` moves its entries when it grows.
  std::unordered_map<std::string, std::size_t> byFolded;  // folded headword -> index in ranked
  const fuzzy::Trigram::Set query = fuzzy::Trigram::of(word);
  if (trigrams != nullptr) {
    const auto q = static_cast<std::int64_t>(query.size());
    for (TrigramIndexStore::Candidate& c : trigrams->candidates(query, kCandidates, TrigramIndexStore::Selection::weighted)) {
      // Size of the union: 6 and 5 trigrams with 2 shared give 9, so a score of 2/9, about 0.22.
      const std::int64_t unionSize = q + c.ngrams - c.shared;
      const double score = unionSize < 1 ? 0.0 : static_cast<double>(c.shared) / static_cast<double>(unionSize);
      std::string key = text::fold(c.headword);
      const int distance = fuzzy::EditDistance::damerauLevenshtein(folded, key, kMaxEditDistance);
      const bool close = distance <= kMaxEditDistance;
      // A candidate dropped here is not entered in byFolded, so the sound-alikes may still bring
      // the word in, then with score 0.
      if (!close && score < TrigramIndexStore::kMatcherMinimumSimilarity) continue;
      if (byFolded.contains(key)) continue;
      byFolded.emplace(std::move(key), ranked.size());
      Ranked r;
      r.suggestion = Suggestion{std::move(c.headword), score, std::min(distance, kMaxEditDistance + 1), false};
      r.group = close ? 0 : 2;
      ranked.push_back(std::move(r));
    }
  }
  if (trigrams != nullptr) {
    // Words one edit away that share too few trigrams to be candidates ("ciing" and "icing"
    // share only "ing" and "ng ", with thousands of words).
    for (std::string& headword : trigrams->exactHeadwords(oneEditAway(folded))) {
      std::string key = text::fold(headword);
      if (byFolded.contains(key)) continue;
      const int distance = fuzzy::EditDistance::damerauLevenshtein(folded, key, kMaxEditDistance);
      byFolded.emplace(std::move(key), ranked.size());
      Ranked r;
      const fuzzy::Trigram::Set set = fuzzy::Trigram::of(headword);
      std::size_t shared = 0;
      // The binary search relies on `query` being in ascending order.
      for (const std::string& g : set) shared += std::binary_search(query.begin(), query.end(), g) ? 1 : 0;
      const std::size_t unionSize = set.size() + query.size() - shared;
      const double score = unionSize == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(unionSize);
      r.suggestion = Suggestion{std::move(headword), score, std::min(distance, kMaxEditDistance + 1), false};
      r.group = 0;
      ranked.push_back(std::move(r));
    }
  }
  if (soundAlikes != nullptr) {
    for (const std::string& headword : *soundAlikes) {
      std::string key = text::fold(headword);
      if (const auto it = byFolded.find(key); it != byFolded.end()) {
        // Only the flag changes. A far candidate stays in group 2, behind the phonetic group;
        // within group 0 the flag breaks ties of distance and slip.
        ranked[it->second].suggestion.phonetic = true;
        continue;
      }
      const int distance = fuzzy::EditDistance::damerauLevenshtein(folded, key, kMaxEditDistance);
      byFolded.emplace(std::move(key), ranked.size());
      Ranked r;
      r.suggestion = Suggestion{headword, 0.0, std::min(distance, kMaxEditDistance + 1), true};
      r.group = r.suggestion.distance <= kMaxEditDistance ? 0 : 1;
      ranked.push_back(std::move(r));
    }
  }
  for (Ranked& r : ranked) {
    // Other distances keep the default 1, so slip never separates two entries that are both two
    // edits away.
    if (r.suggestion.distance == 1) r.slip = fuzzy::EditDistance::slipCost(folded, r.suggestion.headword);
    r.length = text::graphemeCount(r.suggestion.headword);
    r.orderKey = text::nfc(r.suggestion.headword);
  }
  // The phonetic group keeps its stored order: stable sort, and no score or length within it.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.group != b.group) return a.group < b.group;
    // False in both directions means equal, which makes the stable sort keep the order in which
    // the sound-alikes were added.
    if (a.group == 1) return false;
    if (a.group == 0 && a.suggestion.distance != b.suggestion.distance) {
      return a.suggestion.distance < b.suggestion.distance;
    }
    if (a.group == 0 && a.slip != b.slip) return a.slip < b.slip;
    if (a.group == 0 && a.suggestion.phonetic != b.suggestion.phonetic) return a.suggestion.phonetic;
    if (a.suggestion.score != b.suggestion.score) return a.suggestion.score > b.suggestion.score;
    if (a.length != b.length) return a.length < b.length;
    return a.orderKey < b.orderKey;
  });
  std::vector<Suggestion> result;
  // The early return for limits below 1 keeps this cast from turning a negative limit into a huge
  // one.
  for (std::size_t i = 0; i < ranked.size() && i < static_cast<std::size_t>(limit); ++i) {
    result.push_back(std::move(ranked[i].suggestion));
  }
  return result;
}

}  // namespace tarnwick::library::NearWordSuggestions
