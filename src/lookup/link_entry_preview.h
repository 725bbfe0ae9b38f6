// LinkEntryPreview: the one-line summary shown for a choice of the link-choice menu — an
// optional part of speech and a definition of at most 160 user-perceived characters (longer
// ones are cut to 157 and "…").
//
// Structured (DSL) entries: the part of speech is the first label run whose cleaned text,
// lower-cased, is one of partsOfSpeech() (kept as written); the definition is the first
// paragraph whose plain runs (no label, example or transcription style, no sound or picture)
// joined and cleaned are not empty and are not one of the headwords ignoring case.
// WordNet HTML: the part of speech is the first "<p><em>…</em></p>", the definition the first
// "<li> <p>…</p>", both as plain text. Any other body gives no part of speech. An empty
// definition becomes the cleaned plain text of the whole article.
//
// Pure; safe on any thread. Work is bounded: only the first 160 characters of a long article
// are walked when it is cut.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "dict/dictionary_entry.h"

namespace tarnwick::lookup {

struct LinkEntryPreview {
  static constexpr std::size_t kMaxDefinitionCharacters = 160;

  std::optional<std::string> partOfSpeech;  // absent or not empty
  std::string definition;

  explicit LinkEntryPreview(const dict::DictionaryEntry& entry);
  LinkEntryPreview(std::optional<std::string> partOfSpeech, std::string definition)
      : partOfSpeech(std::move(partOfSpeech)), definition(std::move(definition)) {}

  // Every run of white space becomes one space; the ends are trimmed.
  static std::string clean(std::string_view text);
  // The lower-case part-of-speech words a label may carry ("noun", "n.", "adj" …).
  static const std::unordered_set<std::string>& partsOfSpeech();

  friend bool operator==(const LinkEntryPreview&, const LinkEntryPreview&) = default;
};

}  // namespace tarnwick::lookup
