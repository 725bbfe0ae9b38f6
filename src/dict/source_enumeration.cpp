// The default enumerations of DictionarySource and BodyIndexable, and its default bounded look-up.
#include "base/error.h"
#include "dict/body_indexable.h"
#include "dict/dictionary_source.h"
#include "dict/shown_entries.h"

namespace tarnwick::dict {

void DictionarySource::forEachHeadword(const std::function<void(std::string_view)>& visit,
                                       std::stop_token stop) const {
  const auto words = allHeadwords();
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Polled at 0, 4096, 8192 and so on: a token already stopped ends the call before the first
    // visit, and a later stop takes effect after at most 4096 more words.
    if ((i & 4095) == 0) base::throwIfStopped(stop);
    visit(words[i]);
  }
}

std::vector<DictionaryEntry> DictionarySource::lookupShown(std::string_view word, std::stop_token stop) const {
  base::throwIfStopped(stop);
  std::vector<DictionaryEntry> entries = lookupExact(word);
  // lookupExact takes no token, so a stop that arrives while it runs is noticed only here, before
  // the entries are bounded.
  base::throwIfStopped(stop);
  boundShownEntries(entries);
  return entries;
}

std::vector<IndexableEntry> BodyIndexable::indexEntries() const {
  std::vector<IndexableEntry> out;
  forEachIndexEntry([&](IndexableEntry&& entry) { out.push_back(std::move(entry)); });
  return out;
}

}  // namespace tarnwick::dict
