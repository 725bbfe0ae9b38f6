// Small sources and entries shared by the look-up tests.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dict/dictionary_aggregator.h"
#include "dict/dictionary_source.h"
#include "lookup/entries.h"
#include "text/fold.h"

namespace tarnwick::lookup::testing {

// Builds an entry with a single headword. Only the headword is required: tests pass another title,
// source or body where two entries for one word must differ, as in entry("dog") against
// entry("dog", "B").
inline dict::DictionaryEntry entry(std::string headword, std::string title = "A",
                                   std::optional<dict::Uuid> source = std::nullopt, std::string body = "body") {
  return dict::DictionaryEntry({std::move(headword)}, dict::EntryMarkup::rawText(std::move(body)),
                               dict::DictionaryFormat::dsl, std::move(title), std::move(source));
}

// A source over a fixed word list: every word answers with one raw-text entry; prefix
// completion in folded order. Counts its exact look-ups.
class WordSource final : public dict::DictionarySource {
 public:
  WordSource(std::string title, std::vector<std::string> words) : title_(std::move(title)) {
    // The key is folded before the word is moved into the map, because emplace moves from w only
    // after its arguments are evaluated. Where two words fold alike the first one stays, so
    // headwordCount() counts distinct folded words.
    for (auto& w : words) words_.emplace(text::fold(w), std::move(w));
  }
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dsl; }
  std::string title() const override { return title_; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return words_.size(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override {
    // Counted before the search, so a miss counts as well.
    ++lookups;
    const auto found = words_.find(text::fold(word));
    if (found == words_.end()) return {};
    // The answer carries the stored spelling, not the one asked for, and no source identifier.
    return {entry(found->second, title_, std::nullopt, "article of " + found->second)};
  }
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override {
    std::vector<std::string> out;
    // Recorded ahead of the empty check, so a blank prefix shows up here too.
    prefixesAsked.emplace_back(prefix);
    const std::string folded = text::fold(prefix);
    // An empty prefix would match every key in the loop below.
    if (folded.empty()) return out;
    // Keys are sorted, so those sharing the prefix stand together from lower_bound on and the
    // first mismatch ends the run. A limit of 0 or less gives an empty list.
    for (auto it = words_.lower_bound(folded);
         it != words_.end() && it->first.rfind(folded, 0) == 0 && static_cast<int>(out.size()) < limit; ++it) {
      out.push_back(it->second);
    }
    return out;
  }
  // Mutable because the look-up methods are const.
  mutable std::atomic<int> lookups{0};
  mutable std::vector<std::string> prefixesAsked;  // single-threaded tests only

 private:
  std::string title_;
  std::map<std::string, std::string> words_;
};

// An aggregator pinning the sources under the given identifiers.
inline dict::DictionaryAggregator aggregatorOf(
    const std::vector<std::pair<dict::Uuid, dict::DictionarySourcePtr>>& sources, bool enabled = true) {
  std::vector<dict::DictionaryAggregator::Pinned> pinned;
  // Pins keep the order of the list given, and the one enabled flag applies to all of them.
  for (const auto& [id, source] : sources) pinned.push_back({id, source, enabled});
  return dict::DictionaryAggregator(std::move(pinned));
}

}  // namespace tarnwick::lookup::testing
