// TrigramIndexStore: the trigram index file ("fuzzy.sqlite") of one dictionary — its distinct
// headwords with the number of their trigrams (fuzzy/trigram.h) and one posting list per
// trigram — and the near-word look-up that ranks headwords by the Jaccard similarity of their
// trigram sets with the query's. Build, freshness and opening: near_word_index_store.h.
//
// near(queryTrigrams, limit, minimumSimilarity):
//   1. nothing for a limit below 1 or an empty set, without reading the file;
//   2. in one read, the lists of the query's trigrams (final and staged) give each headword id
//      its shared count (candidates(): rarest list first; once 2000 ids are certain to stay
//      ahead of any id not met yet, the longer lists only count for the ids that can still be
//      chosen, which gives the same candidates as counting every id);
//   3. the 2000 ids with the highest shared counts (equal counts: lower id first) are the
//      candidates; their rows are read one id at a time through one prepared statement (the
//      headword table is never read whole);
//   4. score = shared / (|Q| + ngrams − shared); kept when at least the minimum similarity;
//   5. order: higher score, then fewer characters, then the composed text's code point order;
//      the first `limit`.
// Ids in a list that name no row (a damaged or foreign file) are skipped; counting never
// allocates beyond the highest id the file has given out (bounded; a larger id falls back to a
// map).
//
// Threading: as NearWordIndexStore.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dict/fuzzy_matcher.h"
#include "fuzzy/trigram.h"
#include "indexes/near_word_index_store.h"

namespace tarnwick::library {

class TrigramIndexStore final : public NearWordIndexStore {
 public:
  static constexpr std::string_view kIndexVersion = "4";
  static constexpr std::size_t kMaxCandidates = 2000;
  static constexpr double kMatcherMinimumSimilarity = 0.3;

  struct Scored {
    std::string headword;
    double score = 0;
    friend bool operator==(const Scored&, const Scored&) = default;
  };

  explicit TrigramIndexStore(const std::filesystem::path& path,
                  sqlite::OpenMode mode = sqlite::OpenMode::readWriteCreate);
  // With another connection configuration (sqlite::Configuration::indexCheck() for checks that
  // must not wait on a busy file).
  TrigramIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode, const sqlite::Configuration& configuration);
  static std::unique_ptr<TrigramIndexStore> inMemory();

  std::vector<Scored> near(std::string_view word, int limit, double minimumSimilarity);
  std::vector<Scored> near(const fuzzy::Trigram::Set& queryTrigrams, int limit, double minimumSimilarity);

  // A candidate of a look-up: the stored headword, its trigram count and how many trigrams it
  // shares with the query. The near-word suggestions re-rank these.
  struct Candidate {
    std::string headword;
    std::int64_t ngrams = 0;
    std::int64_t shared = 0;
  };
  // How candidates are chosen: by the number of shared trigrams (near()), or by the sum of the
  // shared trigrams' weights, a trigram weighing more the fewer headwords have it
  // (log(1 + highest id / list length)): among words sharing two trigrams with "diub", "drub"
  // (sharing the rare "ub ") then comes before the thousands of words beginning with "di".
  enum class Selection { sharedCount, weighted };
  // Steps 1 to 3 of near(): at most `maxCandidates` candidates, best first (equal: lower id).
  std::vector<Candidate> candidates(const fuzzy::Trigram::Set& queryTrigrams, std::size_t maxCandidates,
                                    Selection selection = Selection::sharedCount);

  // The stored headwords whose folded form is one of `foldedWords` (ascending id order), except
  // a word whose rarest trigram list is longer than kMaxExactProbeBytes (or with a trigram no
  // list has): such a word is not looked up. The rows come from the file's `fold` table (one
  // seek per word; a hash hit is confirmed by the row's folded text) and only the words found
  // have their list sizes looked up for the rule above. Nothing reads the headword table whole.
  //
  // A read-only store keeps the list sizes it has read (at most kListSizesKept trigrams, then it
  // starts afresh; 4096 sizes: about 0.3 MB) for as long as the file has not changed (SQLite's
  // data_version); after a change they are read anew.
  static constexpr std::int64_t kMaxExactProbeBytes = 4096;
  static constexpr std::size_t kListSizesKept = 4096;
  std::vector<std::string> exactHeadwords(const std::vector<std::string>& foldedWords);

 protected:
  void computeKeys(NearWordTables::Item& item) const override;

 private:
  explicit TrigramIndexStore(sqlite::Connection connection);
  // The stored list sizes of `keys` (absent: no list), from the kept sizes where it can.
  std::unordered_map<std::string, std::int64_t> listSizes(sqlite::Connection& c, const std::vector<std::string>& keys);
  // Read-only stores: forgets the kept list sizes when the file changed since they were read.
  void dropKeptOnChange(sqlite::Connection& c);

  // Read-only stores only; guarded by the database's mutex (used inside read()).
  std::unordered_map<std::string, std::int64_t> keptSizes_;  // -1: no list
  std::int64_t keptVersion_ = -1;
};

// The trigram file behind dict::FuzzyMatcher: opens the file for each call (creating an empty
// file with the schema when its folder exists and the file does not), minimum similarity 0.3,
// no freshness test; any failure gives an empty list.
class TrigramIndexFuzzyMatcher final : public dict::FuzzyMatcher {
 public:
  explicit TrigramIndexFuzzyMatcher(std::filesystem::path indexURL) : indexURL_(std::move(indexURL)) {}
  std::vector<std::string> near(std::string_view word, int limit) const override;
  const std::filesystem::path& indexURL() const noexcept { return indexURL_; }

 private:
  std::filesystem::path indexURL_;
};

}  // namespace tarnwick::library
