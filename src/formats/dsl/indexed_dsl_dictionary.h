// The DSL reader as a dictionary source: every card of an opened DSLDictionary indexed once in
// memory by folded headword, answering exact look-ups with structured articles and prefix
// completion with sorted folded keys.
//
// Memory: the decoded text is held once (inside the DSLDictionary); each card is three 32-bit
// positions into it, and the index holds each distinct folded key once, sorted, with the card
// numbers of its headwords. Headwords and bodies are read from the text and the body parsed
// (DSLMarkupParser) only for the cards a look-up returns, every time; nothing is cached.
//
// Opening: open(path, context) reads the file (DSLDictionary) and indexes it. A large text is
// read in parts cut at card starts, up to eight at once on the context's pool
// (context.parallelFor; without a pool, on the calling thread), and the parts are joined in
// file order. Each card's body end is looked up in the dictionary's line starts when reading
// the file gave them (they are dropped afterwards), else searched for in the text.
// Cancellation is checked every few thousand cards.
//
// Threading: immutable after construction; every member may be called from any thread at once.
// Errors: open throws DSLError and base::OperationCancelled; indexing an opened DSLDictionary
// fails only when cancelled. Groups of lines without a headword are skipped and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory_budget.h"
#include "dict/dictionary_entry.h"
#include "dict/dictionary_source.h"
#include "dict/folded_key_index.h"
#include "dict/open_context.h"
#include "formats/dsl/dsl_dictionary.h"

namespace tarnwick::dsl {

class IndexedDSLDictionary final : public dict::DictionarySource {
 public:
  // Opens and indexes the file at `path`. Throws DSLError, base::OperationCancelled.
  static std::shared_ptr<const IndexedDSLDictionary> open(const std::filesystem::path& path,
                                                          const dict::OpenContext& context = {});

  // Indexes a dictionary already opened. Throws base::OperationCancelled.
  explicit IndexedDSLDictionary(DSLDictionary dictionary, const dict::OpenContext& context = {});

  const DSLDictionary& dictionary() const noexcept { return dictionary_; }

  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dsl; }
  // The header's NAME when present and not empty, else the file name without its last extension.
  std::string title() const override { return title_; }
  // INDEX_LANGUAGE → source, CONTENTS_LANGUAGE → target, when both are present.
  std::optional<dict::LanguagePair> languagePair() const override;
  // Distinct folded headwords.
  std::size_t headwordCount() const override { return index_.keyCount(); }
  // One entry per headword of a card that folds to the word (a card with two such headwords
  // answers twice), in file order; every headword of the card comes with it. A card body of more
  // than 4 × dict::kMostShownArticleBytes is not parsed: unavailable, dict::tooLargeReason(bytes),
  // the bytes of the body without its indentation (dsl::bodyBytes, what the body index keeps).
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override;
  // The same entries bounded for showing, built card by card into a dict::ShownEntries: none past
  // the bound; the count of the rest is the index's. Looks at `stop` before each card.
  std::vector<dict::DictionaryEntry> lookupShown(std::string_view word, std::stop_token stop = {}) const override;
  // Folded keys beginning with the folded prefix, in byte order, each once.
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override;
  // Every card's cleaned headwords in file order, duplicates kept.
  std::vector<std::string> allHeadwords() const override;
  // The same headwords one at a time, read from the text card by card.
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop = {}) const override;

  // Cards indexed, and groups of lines skipped because they had no headword.
  std::size_t entryCount() const noexcept { return cards_.size(); }
  std::size_t skippedGroups() const noexcept { return skippedGroups_; }

  // Tests only, set before the reader is shared: called as each entry of a look-up is built.
  void setEntryBuiltHook(std::function<void()> hook) { builtHook_ = std::move(hook); }

 private:
  struct Card {
    std::uint32_t headStart;
    std::uint32_t bodyStart;
    std::uint32_t end;
  };

  // The entry of card `c` (its body parsed unless far too large to show).
  dict::DictionaryEntry entryOf(std::uint32_t c) const;

  // What the text, the cards and the index keep, counted against the library's memory budget.
  base::MemoryCharge charge_;
  DSLDictionary dictionary_;
  std::string title_;
  std::vector<Card> cards_;
  dict::FoldedKeyIndex index_;  // folded headword → card numbers, in file order per key
  std::size_t skippedGroups_ = 0;
  std::function<void()> builtHook_;
};

}  // namespace tarnwick::dsl
