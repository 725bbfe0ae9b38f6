// The interface every dictionary reader offers, and through which the aggregator, the library
// and the index builds reach it.
//
// Threading: sources are shared between threads as std::shared_ptr<const DictionarySource>;
// every member is const and must be safe to call from several threads at once. A source that
// caches data guards the cache itself.
// Errors: nothing here fails or throws. A source that cannot produce one article returns an
// entry whose markup is EntryMarkup::unavailable(reason); errors on opening belong to each
// reader's own constructor and error type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/dictionary_format.h"

namespace tarnwick::dict {

class DictionarySource {
 public:
  virtual ~DictionarySource() = default;

  virtual DictionaryFormat format() const = 0;
  // The dictionary's display title.
  virtual std::string title() const = 0;
  // Nothing when the source does not know its languages.
  virtual std::optional<LanguagePair> languagePair() const = 0;
  // The number of headwords the source offers, by its own count.
  virtual std::size_t headwordCount() const = 0;

  // Every entry whose headword equals `word` after text::fold, in the dictionary's own order;
  // empty when nothing matches.
  virtual std::vector<DictionaryEntry> lookupExact(std::string_view word) const = 0;

  // The entries of lookupExact(word) as boundShownEntries leaves them (dict/shown_entries.h), for
  // the look-ups that show them. Throws base::OperationCancelled when `stop` is asked to stop.
  // Default: lookupExact, then the bound. Readers whose one word may hold very many entries
  // override it to build the entries one at a time into a ShownEntries, none past the bound, and
  // look at `stop` between entries.
  virtual std::vector<DictionaryEntry> lookupShown(std::string_view word, std::stop_token stop = {}) const;

  // At most `limit` headwords beginning with `prefix` after folding, in the source's sorted
  // order. An empty prefix or a limit below 1 gives an empty list. The texts may be the
  // folded keys themselves.
  virtual std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const = 0;

  // Every headword of the source (read by the fuzzy index build). Default: none.
  virtual std::vector<std::string> allHeadwords() const { return {}; }

  // Visits every headword of allHeadwords(), in the same order, one at a time, so that a build
  // over a million headwords need not hold them all. Throws base::OperationCancelled when
  // `stop` is asked to stop (checked every few thousand headwords). Default: visits
  // allHeadwords(); readers that can stream override it.
  virtual void forEachHeadword(const std::function<void(std::string_view)>& visit,
                               std::stop_token stop = {}) const;

  // A picture stored inside the dictionary file. Default: none.
  virtual std::optional<std::vector<std::uint8_t>> embeddedIconData() const { return std::nullopt; }

  // True only for sources that answer from a managed index database. Default: false.
  virtual bool isIndexBacked() const { return false; }

 protected:
  DictionarySource() = default;
  DictionarySource(const DictionarySource&) = default;
  DictionarySource& operator=(const DictionarySource&) = default;
};

using DictionarySourcePtr = std::shared_ptr<const DictionarySource>;

}  // namespace tarnwick::dict
