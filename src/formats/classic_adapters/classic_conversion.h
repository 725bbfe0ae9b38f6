// Conversion of the classic reader model (src/formats/classic) into the dictionary model of
// src/dict, shared by the five classic adapters. Pure functions; thread-safe.
#pragma once

#include <optional>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/dictionary_format.h"
#include "formats/classic/reader_model.h"

namespace tarnwick::classic_adapters {

enum class MarkupRule {
  rendered,  // always html: an unavailable reason becomes "<p>Article unavailable: …</p>" (Apple, Babylon)
  carried,   // html stays html, unavailable stays unavailable with the same reason (dictd, Sdict, TEI)
};

dict::EntryMarkup convertMarkup(const classic::EntryMarkup& markup, MarkupRule rule);

// The reader's entries one to one, in order, each with `format` (whatever the reader's entry
// says), the entry's own title and no identifier.
std::vector<dict::DictionaryEntry> convertEntries(std::vector<classic::DictionaryEntry> entries,
                                                  dict::DictionaryFormat format, MarkupRule rule);

std::optional<dict::LanguagePair> convertPair(const std::optional<classic::LanguagePair>& pair);

std::vector<dict::IndexableEntry> convertIndexEntries(std::vector<classic::IndexableEntry> entries);

}  // namespace tarnwick::classic_adapters
