/*
 * Finds headwords similar to a word by the trigrams they share. The base class is given the
 * trigram kind and version, and this class supplies the keys for each stored item. A query first
 * counts, per headword id, how many of its trigrams' posting lists name that id, and loads the
 * rows of the ids with the highest counts. The counts then become similarity scores, which are
 * filtered, sorted and cut to the limit. The matcher at the end wraps this in a store opened for a
 * single call.
 */
#include "library/trigram_index_store.h"

#include <algorithm>
#include <unordered_map>

#include "library/posting_list.h"
#include "text/unicode.h"

namespace tarnwick::library {
namespace {

// Above this many ids a look-up counts in a map instead of a dense table.
constexpr std::int64_t kDenseCountLimit = 1 << 24;
// Ids bound in one SELECT, below SQLite's long-standing default limit of 999 parameters; 2000 ids
// are read as 900, 900 and 200.
constexpr std::size_t kRowsPerStatement = 900;

}  // namespace

TrigramIndexStore::TrigramIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode)
    : NearWordIndexStore(path, mode, NearWordTables::Kind::trigram, kIndexVersion) {}

TrigramIndexStore::TrigramIndexStore(sqlite::Connection connection)
    : NearWordIndexStore(std::move(connection), NearWordTables::Kind::trigram, kIndexVersion) {}

std::unique_ptr<TrigramIndexStore> TrigramIndexStore::inMemory() {
  return std::unique_ptr<TrigramIndexStore>(new TrigramIndexStore(sqlite::Connection::inMemory()));
}

// Stored headwords and query words go through the same Trigram::of; if the two differed, shared
// counts would no longer measure similarity.
void TrigramIndexStore::computeKeys(NearWordTables::Item& item) const { fuzzy::Trigram::of(item.headword, item.keys); }

// Returns candidates by falling shared count, then rising id. All reads happen inside one
// database().read call.
std::vector<TrigramIndexStore::Candidate> TrigramIndexStore::candidates(const fuzzy::Trigram::Set& queryTrigrams,
                                                                        std::size_t maxCandidates) {
  if (queryTrigrams.empty() || maxCandidates == 0) return {};
  return database().read([&](sqlite::Connection& c) {
    std::vector<Candidate> result;
    const std::int64_t highest = NearWordTables::highestId(c, kind());
    // Shared counts: a dense table over the ids the file has given out, or a map beyond that.
    thread_local std::vector<std::uint16_t> dense;
    std::unordered_map<std::uint32_t, std::uint32_t> sparse;
    const bool useDense = highest > 0 && highest < kDenseCountLimit;
    // Ids index the table directly, hence the extra slot for id 0. The table outlives the call on
    // its thread and only grows, so the collecting sweep below sets each count it reads back to
    // zero.
    if (useDense && dense.size() < static_cast<std::size_t>(highest) + 1) dense.resize(static_cast<std::size_t>(highest) + 1);
    std::uint32_t maxShared = 0;
    bool any = false;
    NearWordTables::forEachList(c, kind(), queryTrigrams, [&](std::span<const std::uint8_t> blob) {
      const std::vector<std::uint32_t> ids = PostingList::decode(blob);
      std::uint32_t previous = 0;
      bool first = true;
      for (const std::uint32_t id : ids) {
        // A list holds each id once; a repeat (damage) counts once.
        if (!first && id == previous) continue;
        first = false;
        previous = id;
        // Keeps the index inside the dense table, which ends at `highest`.
        if (id == 0 || static_cast<std::int64_t>(id) > highest) continue;
        any = true;
        if (useDense) {
          std::uint16_t& count = dense[id];
          // Stops at the maximum, since wrapping to 0 would make the id look unseen.
          if (count < UINT16_MAX) ++count;
          maxShared = std::max<std::uint32_t>(maxShared, count);
        } else {
          const std::uint32_t count = ++sparse[id];
          maxShared = std::max(maxShared, count);
        }
      }
    });
    if (!any) return result;
    // Highest shared count first, lower id first among equals.
    std::vector<std::vector<std::uint32_t>> byCount(maxShared + 1);
    // Ids are grouped by count instead of sorted as a whole. The dense sweep meets ids in rising
    // order; the map has no order, so its groups need sorting.
    if (useDense) {
      const auto end = static_cast<std::uint32_t>(highest);
      for (std::uint32_t id = 1; id <= end; ++id) {
        if (dense[id] != 0) {
          byCount[dense[id]].push_back(id);
          dense[id] = 0;
        }
      }
    } else {
      for (const auto& [id, count] : sparse) byCount[count].push_back(id);
      for (auto& ids : byCount) std::sort(ids.begin(), ids.end());
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chosen;  // id, shared
    // With room for 3 and groups 5:{8}, 4:{2, 9, 11}, this picks 8, 2, 9. Stopping at 1 also keeps
    // the unsigned counter from wrapping.
    for (std::uint32_t count = maxShared; count >= 1 && chosen.size() < maxCandidates; --count) {
      for (const std::uint32_t id : byCount[count]) {
        if (chosen.size() >= maxCandidates) break;
        chosen.emplace_back(id, count);
      }
    }
    std::unordered_map<std::uint32_t, std::pair<std::string, std::int64_t>> rows;
    rows.reserve(chosen.size());
    for (std::size_t start = 0; start < chosen.size(); start += kRowsPerStatement) {
      const std::size_t n = std::min(kRowsPerStatement, chosen.size() - start);
      sqlite::Statement select =
          c.prepare("SELECT id, text, ngrams FROM headword WHERE id IN (" + NearWordTables::placeholders(n) + ")");
      for (std::size_t i = 0; i < n; ++i) select.bind(static_cast<int>(i + 1), static_cast<std::int64_t>(chosen[start + i].first));
      while (select.step()) {
        rows.emplace(static_cast<std::uint32_t>(select.int64(0) & 0xffffffff),
                     std::pair<std::string, std::int64_t>(select.text(1), select.int64(2)));
      }
    }
    result.reserve(chosen.size());
    // SQL promises no row order for IN, so the order of `chosen` is restored here; an id without a
    // headword row is dropped.
    for (const auto& [id, shared] : chosen) {
      const auto row = rows.find(id);
      if (row == rows.end()) continue;
      result.push_back(Candidate{row->second.first, row->second.second, shared});
    }
    return result;
  });
}

std::vector<TrigramIndexStore::Scored> TrigramIndexStore::near(std::string_view word, int limit,
                                                               double minimumSimilarity) {
  if (limit <= 0) return {};
  return near(fuzzy::Trigram::of(word), limit, minimumSimilarity);
}

// Scores each candidate by shared trigrams over the union of both sets. With 6 query trigrams, 7
// stored and 4 shared, the union is 6 + 7 - 4 = 9 and the score about 0.44.
std::vector<TrigramIndexStore::Scored> TrigramIndexStore::near(const fuzzy::Trigram::Set& queryTrigrams, int limit,
                                                               double minimumSimilarity) {
  if (limit <= 0 || queryTrigrams.empty()) return {};
  const std::vector<Candidate> found = candidates(queryTrigrams, kMaxCandidates);
  // Holds the sort keys beside the score, so that length and normalized form are computed once per
  // word and not in each comparison.
  struct Kept {
    Scored scored;
    std::size_t length;
    std::string orderKey;
  };
  std::vector<Kept> kept;
  const auto q = static_cast<std::int64_t>(queryTrigrams.size());
  for (const Candidate& candidate : found) {
    const std::int64_t unionSize = q + candidate.ngrams - candidate.shared;
    // A stored trigram count that does not fit the shared count could make the union zero or
    // negative, which must not reach the division.
    if (unionSize < 1) continue;
    const double score = static_cast<double>(candidate.shared) / static_cast<double>(unionSize);
    if (score < minimumSimilarity) continue;
    kept.push_back(Kept{Scored{candidate.headword, score}, text::graphemeCount(candidate.headword),
                        text::nfc(candidate.headword)});
  }
  // Ties in score go to the shorter word, then to normalized text order; words still equal keep
  // their candidate order.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.scored.score != b.scored.score) return a.scored.score > b.scored.score;
    if (a.length != b.length) return a.length < b.length;
    return a.orderKey < b.orderKey;
  });
  std::vector<Scored> result;
  for (std::size_t i = 0; i < kept.size() && i < static_cast<std::size_t>(limit); ++i) {
    result.push_back(std::move(kept[i].scored));
  }
  return result;
}

// Opens the index for this call alone and closes it on return. Any exception, from opening or from
// searching, becomes an empty list, so callers cannot tell a failure from no match.
std::vector<std::string> TrigramIndexFuzzyMatcher::near(std::string_view word, int limit) const {
  try {
    TrigramIndexStore store(indexURL_);
    std::vector<std::string> result;
    for (TrigramIndexStore::Scored& s :
         store.near(fuzzy::Trigram::of(word), limit, TrigramIndexStore::kMatcherMinimumSimilarity)) {
      result.push_back(std::move(s.headword));
    }
    return result;
  } catch (...) {
    return {};
  }
}

}  // namespace tarnwick::library
