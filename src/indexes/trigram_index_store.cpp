#include "indexes/trigram_index_store.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "base/prefault.h"
#include "indexes/posting_list.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::library {
namespace {

// Above this many ids a look-up counts in a map instead of a dense table.
constexpr std::int64_t kDenseCountLimit = 1 << 24;

}  // namespace

TrigramIndexStore::TrigramIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode)
    : TrigramIndexStore(path, mode, sqlite::Configuration::indexStore()) {}

TrigramIndexStore::TrigramIndexStore(const std::filesystem::path& path, sqlite::OpenMode mode,
                                     const sqlite::Configuration& configuration)
    : NearWordIndexStore(path, mode, configuration, NearWordTables::Kind::trigram, kIndexVersion) {}

TrigramIndexStore::TrigramIndexStore(sqlite::Connection connection)
    : NearWordIndexStore(std::move(connection), NearWordTables::Kind::trigram, kIndexVersion) {}

std::unique_ptr<TrigramIndexStore> TrigramIndexStore::inMemory() {
  return std::unique_ptr<TrigramIndexStore>(new TrigramIndexStore(sqlite::Connection::inMemory()));
}

void TrigramIndexStore::computeKeys(NearWordTables::Item& item) const { fuzzy::Trigram::of(item.headword, item.keys); }

std::vector<TrigramIndexStore::Candidate> TrigramIndexStore::candidates(const fuzzy::Trigram::Set& queryTrigrams,
                                                                        std::size_t maxCandidates,
                                                                        Selection selection) {
  if (queryTrigrams.empty() || maxCandidates == 0) return {};
  return database().read([&](sqlite::Connection& c) {
    std::vector<Candidate> result;
    if (c.isReadOnly()) dropKeptOnChange(c);
    const std::int64_t highest = NearWordTables::highestId(c, kind());
    if (highest <= 0) return result;
    // Per id: shared count and weight. A dense table over the ids the file has given out, or a
    // map beyond that (a file whose ids ran very high).
    struct Tally {
      std::uint32_t shared = 0;
      float weight = 0;
    };
    thread_local std::vector<Tally> dense;
    std::unordered_map<std::uint32_t, Tally> sparse;
    const bool useDense = highest < kDenseCountLimit;
    if (useDense && dense.size() < static_cast<std::size_t>(highest) + 1) {
      dense.reserve(static_cast<std::size_t>(highest) + 1);
      base::prefaultForWriting(dense.data() + dense.size(), (dense.capacity() - dense.size()) * sizeof(Tally));
      dense.resize(static_cast<std::size_t>(highest) + 1);
    }
    std::vector<std::uint32_t> touched;
    // The lists of one trigram (final and staged parts) are decoded together, so that its
    // weight sees its whole length.
    std::unordered_map<std::string, std::vector<std::uint32_t>> lists;
    NearWordTables::forEachKeyedList(c, kind(), queryTrigrams, [&](std::string_view key, std::span<const std::uint8_t> blob) {
      std::vector<std::uint32_t>& ids = lists[std::string(key)];
      if (ids.empty()) {
        ids = PostingList::decode(blob);
      } else {
        const std::vector<std::uint32_t> decoded = PostingList::decode(blob);
        ids.insert(ids.end(), decoded.begin(), decoded.end());
      }
    });
    struct Walked {
      const std::vector<std::uint32_t>* ids;
      float weight;
    };
    std::vector<Walked> walk;
    walk.reserve(lists.size());
    for (auto& [key, ids] : lists) {
      // Final list then staged parts: ascending already, unless the file was changed outside.
      if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      const float weight = selection == Selection::weighted
                               ? static_cast<float>(std::log1p(static_cast<double>(highest) / static_cast<double>(std::max<std::size_t>(ids.size(), 1))))
                               : 1.0f;
      walk.push_back(Walked{&ids, weight});
    }
    // Rarest list first (the heaviest weight). Once `maxCandidates` ids are certain to stay
    // ahead of any id not met yet — their weight so far already beats what all the lists still
    // to read could give a new id — the remaining (long, common) lists only add to the ids
    // already met: the chosen ids and their tallies are the same as with every list read in
    // full, only the ids that could never be chosen are left uncounted.
    std::sort(walk.begin(), walk.end(), [](const Walked& a, const Walked& b) {
      if (a.ids->size() != b.ids->size()) return a.ids->size() < b.ids->size();
      return *a.ids < *b.ids;
    });
    std::vector<float> still(walk.size() + 1, 0.0f);  // still[i]: the weight lists i.. can add
    for (std::size_t i = walk.size(); i-- > 0;) still[i] = still[i + 1] + walk[i].weight;
    bool meeting = true;  // new ids still join the tally
    // After the stop: the ids met that can still be chosen, ascending. The others are not
    // counted further (their tally stays below the chosen ones' whatever they share).
    std::vector<std::uint32_t> contenders;
    std::vector<std::size_t> runEnds;  // the ids first met in one list are ascending
    std::vector<float> sofar;
    const auto tallyOf = [&](std::uint32_t id) -> Tally& { return useDense ? dense[id] : sparse[id]; };
    for (std::size_t i = 0; i < walk.size(); ++i) {
      const float weight = walk[i].weight;
      const std::vector<std::uint32_t>& ids = *walk[i].ids;
      if (!meeting) {
        const auto count = [&](std::uint32_t id) {
          Tally& tally = tallyOf(id);
          ++tally.shared;
          tally.weight += weight;
        };
        if (contenders.size() * 16 < ids.size()) {
          // A few contenders against a long list: each found by a binary search in what is left.
          auto from = ids.begin();
          for (const std::uint32_t id : contenders) {
            from = std::lower_bound(from, ids.end(), id);
            if (from == ids.end()) break;
            if (*from == id) count(id);
          }
        } else {
          // Both ascending: one merge.
          auto from = ids.begin();
          for (const std::uint32_t id : contenders) {
            while (from != ids.end() && *from < id) ++from;
            if (from == ids.end()) break;
            if (*from == id) count(id);
          }
        }
        continue;
      }
      for (const std::uint32_t id : ids) {
        // Ids that no row can have (damage) are skipped.
        if (id == 0 || static_cast<std::int64_t>(id) > highest) continue;
        Tally& tally = useDense ? dense[id] : sparse[id];
        if (tally.shared == 0) touched.push_back(id);
        ++tally.shared;
        tally.weight += weight;
      }
      runEnds.push_back(touched.size());
      if (i + 1 == walk.size() || touched.size() < maxCandidates) continue;
      // The maxCandidates-th best weight so far against all that is left (with a margin for
      // the rounding of the sums).
      sofar.clear();
      for (const std::uint32_t id : touched) sofar.push_back(tallyOf(id).weight);
      std::nth_element(sofar.begin(), sofar.begin() + static_cast<std::ptrdiff_t>(maxCandidates - 1), sofar.end(),
                       std::greater<>());
      const float bar = sofar[maxCandidates - 1];
      const float left = still[i + 1] * 1.0001f;
      if (!(bar > left)) continue;
      meeting = false;
      // The contenders in ascending order: each run filtered, merged with those before it.
      std::size_t begin = 0;
      for (const std::size_t end : runEnds) {
        const std::size_t merged = contenders.size();
        for (std::size_t j = begin; j < end; ++j) {
          if (tallyOf(touched[j]).weight + left >= bar) contenders.push_back(touched[j]);
        }
        std::inplace_merge(contenders.begin(), contenders.begin() + static_cast<std::ptrdiff_t>(merged), contenders.end());
        begin = end;
      }
    }
    if (touched.empty()) return result;
    struct Ranked {
      std::uint32_t id;
      std::uint32_t shared;
      float weight;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(touched.size());
    for (const std::uint32_t id : touched) {
      Tally& tally = useDense ? dense[id] : sparse[id];
      ranked.push_back(Ranked{id, tally.shared, tally.weight});
      tally = Tally{};
    }
    const auto better = [selection](const Ranked& a, const Ranked& b) {
      if (selection == Selection::weighted) {
        if (a.weight != b.weight) return a.weight > b.weight;
      } else if (a.shared != b.shared) {
        return a.shared > b.shared;
      }
      return a.id < b.id;
    };
    if (ranked.size() > maxCandidates) {
      std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(maxCandidates), ranked.end(), better);
      ranked.resize(maxCandidates);
    }
    std::sort(ranked.begin(), ranked.end(), better);
    result.reserve(ranked.size());
    // One prepared statement, one seek per id (ids in ascending order walk the table forward).
    std::vector<std::uint32_t> byId;
    byId.reserve(ranked.size());
    for (const Ranked& r : ranked) byId.push_back(r.id);
    std::sort(byId.begin(), byId.end());
    std::unordered_map<std::uint32_t, std::pair<std::string, std::int64_t>> rows;
    rows.reserve(ranked.size());
    sqlite::Statement select = c.prepare("SELECT text, ngrams FROM headword WHERE id = ?");
    for (const std::uint32_t id : byId) {
      select.reset();
      select.bind(1, static_cast<std::int64_t>(id));
      if (select.step()) rows.emplace(id, std::pair<std::string, std::int64_t>(select.text(0), select.int64(1)));
    }
    for (const Ranked& r : ranked) {
      const auto row = rows.find(r.id);
      if (row == rows.end()) continue;
      result.push_back(Candidate{std::move(row->second.first), row->second.second, r.shared});
    }
    return result;
  });
}

void TrigramIndexStore::dropKeptOnChange(sqlite::Connection& c) {
  // Changes committed by any other connection since the last look-up change the value.
  sqlite::Statement version = c.prepare("PRAGMA data_version");
  const std::int64_t now = version.step() ? version.int64(0) : -1;
  if (now != keptVersion_ || now < 0) {
    keptSizes_.clear();
    keptVersion_ = now;
  }
}

std::unordered_map<std::string, std::int64_t> TrigramIndexStore::listSizes(sqlite::Connection& c,
                                                                         const std::vector<std::string>& keys) {
  if (!c.isReadOnly()) return NearWordTables::listSizes(c, kind(), keys);
  std::vector<std::string> unknown;
  for (const std::string& key : keys) {
    if (!keptSizes_.contains(key)) unknown.push_back(key);
  }
  const std::unordered_map<std::string, std::int64_t> read = NearWordTables::listSizes(c, kind(), unknown);
  std::unordered_map<std::string, std::int64_t> sizes;
  for (const std::string& key : keys) {
    if (const auto kept = keptSizes_.find(key); kept != keptSizes_.end()) {
      if (kept->second >= 0) sizes.emplace(key, kept->second);
    } else if (const auto it = read.find(key); it != read.end()) {
      sizes.emplace(key, it->second);
    }
  }
  if (keptSizes_.size() + unknown.size() > kListSizesKept) keptSizes_.clear();
  for (const std::string& key : unknown) {
    if (keptSizes_.size() >= kListSizesKept) break;
    const auto it = read.find(key);
    keptSizes_.emplace(key, it == read.end() ? -1 : it->second);
  }
  return sizes;
}

std::vector<std::string> TrigramIndexStore::exactHeadwords(const std::vector<std::string>& foldedWords) {
  std::unordered_set<std::string_view> wanted;
  std::vector<std::string> words;
  for (const std::string& word : foldedWords) {
    if (!word.empty() && wanted.insert(word).second) words.push_back(word);
  }
  if (words.empty()) return {};
  return database().read([&](sqlite::Connection& c) {
    if (c.isReadOnly()) dropKeptOnChange(c);
    // The rows that may hold one of the words (one seek each in `fold`), confirmed by their
    // folded text.
    std::vector<std::string> found;
    std::vector<std::string> foldedFound;
    sqlite::Statement select = c.prepare("SELECT text FROM headword WHERE id = ?");
    for (const std::uint32_t id : NearWordTables::idsWithFoldedForms(c, words)) {
      select.reset();
      select.bind(1, static_cast<std::int64_t>(id));
      if (!select.step()) continue;
      std::string folded = text::fold(select.textView(0));
      if (!wanted.contains(folded)) continue;
      found.push_back(select.text(0));
      foldedFound.push_back(std::move(folded));
    }
    if (found.empty()) return found;
    // Only words the lists would find: every trigram has a list and the rarest is at most
    // kMaxExactProbeBytes long (decided once per folded form).
    std::unordered_map<std::string, bool> probed;
    const auto wouldProbe = [&](const std::string& folded) {
      if (const auto it = probed.find(folded); it != probed.end()) return it->second;
      const fuzzy::Trigram::Set set = fuzzy::Trigram::of(folded);
      bool yes = !set.empty();
      if (yes) {
        const std::unordered_map<std::string, std::int64_t> sizes = listSizes(c, set);
        std::int64_t rarest = -1;
        for (const std::string& g : set) {
          const auto it = sizes.find(g);
          if (it == sizes.end()) {
            yes = false;
            break;
          }
          rarest = rarest < 0 ? it->second : std::min(rarest, it->second);
        }
        yes = yes && rarest <= kMaxExactProbeBytes;
      }
      probed.emplace(folded, yes);
      return yes;
    };
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (wouldProbe(foldedFound[i])) kept.push_back(std::move(found[i]));
    }
    return kept;
  });
}

std::vector<TrigramIndexStore::Scored> TrigramIndexStore::near(std::string_view word, int limit,
                                                               double minimumSimilarity) {
  if (limit <= 0) return {};
  return near(fuzzy::Trigram::of(word), limit, minimumSimilarity);
}

std::vector<TrigramIndexStore::Scored> TrigramIndexStore::near(const fuzzy::Trigram::Set& queryTrigrams, int limit,
                                                               double minimumSimilarity) {
  if (limit <= 0 || queryTrigrams.empty()) return {};
  const std::vector<Candidate> found = candidates(queryTrigrams, kMaxCandidates);
  struct Kept {
    Scored scored;
    std::size_t length;
    std::string orderKey;
  };
  std::vector<Kept> kept;
  const auto q = static_cast<std::int64_t>(queryTrigrams.size());
  for (const Candidate& candidate : found) {
    const std::int64_t unionSize = q + candidate.ngrams - candidate.shared;
    if (unionSize < 1) continue;
    const double score = static_cast<double>(candidate.shared) / static_cast<double>(unionSize);
    if (score < minimumSimilarity) continue;
    kept.push_back(Kept{Scored{candidate.headword, score}, text::graphemeCount(candidate.headword),
                        text::nfc(candidate.headword)});
  }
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
