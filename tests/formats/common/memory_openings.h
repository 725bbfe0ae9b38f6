// Test helpers for readers that keep opening snapshots (dict/opening_cache.h): an in-memory
// cache that honours stamps as the library's folder does and lets a test damage what it holds,
// and a check that two openings of one dictionary answer alike.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "dict/opening_cache.h"

namespace tarnwick::testing {

class MemoryOpenings final : public dict::OpeningCache {
 public:
  // An opening context that keeps and finds its snapshots here.
  dict::OpenContext context() const {
    dict::OpenContext context;
    context.openings = this;
    return context;
  }
  std::optional<dict::SnapshotBytes> load(const dict::FileStamp& stamp, const std::filesystem::path& path,
                                          std::string_view kind) const noexcept override {
    std::lock_guard lock(mutex_);
    const auto found = kept_.find({path.string(), std::string(kind)});
    if (found == kept_.end() || !(found->second.first == stamp)) return std::nullopt;
    return dict::SnapshotBytes(found->second.second);
  }
  void store(const dict::FileStamp& stamp, const std::filesystem::path& path, std::string_view kind,
             std::string_view bytes) const noexcept override {
    std::lock_guard lock(mutex_);
    kept_[{path.string(), std::string(kind)}] = {stamp, std::string(bytes)};
    ++stores_;
  }
  std::size_t keptCount() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
  }
  void forget() {
    std::lock_guard lock(mutex_);
    kept_.clear();
  }
  int stores() const {
    std::lock_guard lock(mutex_);
    return stores_;
  }
  // The one snapshot kept (REQUIRES: exactly one), to be read or changed.
  std::string& only() {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(kept_.size(), 1u);
    return kept_.begin()->second.second;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::pair<std::string, std::string>, std::pair<dict::FileStamp, std::string>> kept_;
  mutable int stores_ = 0;
};

// Damaged copies of a snapshot: cut short at six lengths from nothing to one byte short (and at
// `evenCuts` more spread evenly), one byte too long, and with single bytes changed by each mask of
// `flips` at about `places` places spread over it.
inline std::vector<std::string> damagedCopies(const std::string& whole, std::size_t places,
                                              std::initializer_list<unsigned char> flips = {0x20},
                                              std::size_t evenCuts = 0) {
  std::vector<std::string> damaged;
  const std::size_t n = whole.size();
  for (std::size_t cut : {std::size_t{0}, std::size_t{7}, n / 3, n / 2, n - 9, n - 1}) {
    if (cut < n) damaged.push_back(whole.substr(0, cut));
  }
  for (std::size_t k = 1; k < evenCuts; ++k) damaged.push_back(whole.substr(0, n / evenCuts * k));
  damaged.push_back(whole + "x");
  for (std::size_t at = 0; at < n; at += std::max<std::size_t>(1, n / std::max<std::size_t>(places, 1))) {
    for (const unsigned char flip : flips) {
      std::string bytes = whole;
      bytes[at] = static_cast<char>(static_cast<unsigned char>(bytes[at]) ^ flip);
      damaged.push_back(std::move(bytes));
    }
  }
  return damaged;
}

// A few hundred headwords of Debian's WordNet (every `step`th line of wn.index), or a fixed list
// with a few non-ASCII words when dict-wn is not installed.
inline std::vector<std::string> wordNetHeadwords(int step = 150) {
  std::vector<std::string> words;
  std::ifstream in("/usr/share/dictd/wn.index");
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (line.starts_with("00-database") || n % step != 3) continue;
    words.push_back(line.substr(0, line.find('\t')));
  }
  if (words.empty()) words = {"apple", "Äpfel", "ærø", "dog", "dogs", "cat", "œuvre", "naïve"};
  return words;
}

// Opens a dictionary through `open(context)` once so that `openings` keeps its snapshot, then once
// for each damaged copy of that snapshot (damagedCopies(…, places)), handing each dictionary so
// opened to `check`.
template <class Open, class Check>
void forEachDamagedSnapshotOpening(MemoryOpenings& openings, Open open, std::size_t places, Check check) {
  open(openings.context());
  const std::string whole = openings.only();
  for (const std::string& bytes : damagedCopies(whole, places)) {
    openings.only() = bytes;
    check(*open(openings.context()));
  }
}

// About `count` headwords spread over the whole list, with a few that are no headword.
inline std::vector<std::string> sampleWords(const std::vector<std::string>& all, std::size_t count) {
  std::vector<std::string> words;
  const std::size_t step = std::max<std::size_t>(1, all.size() / std::max<std::size_t>(count, 1));
  for (std::size_t i = 0; i < all.size(); i += step) words.push_back(all[i]);
  for (const char* other : {"", "zzzzqqq", "no such headword", "Ä"}) words.emplace_back(other);
  return words;
}

// The two openings answer alike: counts, the headword list, and for each word its exact look-up
// (headwords and markup) and the completions of its first one, two and four bytes' worth of text.
inline void expectSameAnswers(const dict::DictionarySource& expected, const dict::DictionarySource& actual,
                              const std::vector<std::string>& words) {
  EXPECT_EQ(actual.title(), expected.title());
  EXPECT_EQ(actual.headwordCount(), expected.headwordCount());
  EXPECT_EQ(actual.allHeadwords(), expected.allHeadwords());
  std::vector<std::string> visited;
  actual.forEachHeadword([&](std::string_view w) { visited.emplace_back(w); });
  EXPECT_EQ(visited, expected.allHeadwords());
  for (const std::string& word : words) {
    const auto a = expected.lookupExact(word);
    const auto b = actual.lookupExact(word);
    ASSERT_EQ(b.size(), a.size()) << word;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(b[i].headwords, a[i].headwords) << word;
      EXPECT_EQ(b[i].markup, a[i].markup) << word;
    }
    for (std::size_t n : {1u, 2u, 4u}) {
      const std::string prefix = word.substr(0, std::min(word.size(), n));
      EXPECT_EQ(actual.prefixMatching(prefix, 25), expected.prefixMatching(prefix, 25)) << prefix;
    }
  }
}

}  // namespace tarnwick::testing
