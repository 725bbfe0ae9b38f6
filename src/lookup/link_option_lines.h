// What one choice of the link menu shows, line by line: a meaning choice shows its preview (part
// of speech, then the definition, or the headword when the preview has none), a dictionary
// choice the dictionary's title with its format symbol (marked, with "Current dictionary", when
// it is the dictionary of the article that holds the link); both end with the option's headword
// when it is another word than the link's (not only in letter case) and not already shown as
// the main line.
//
// Pure; any thread. The texts are the dictionary's own (plain text, never markup).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lookup/link_choices.h"

namespace tarnwick::lookup {

struct LinkOptionLines {
  enum class Primary { definition, headword, dictionaryTitle };

  bool showsSymbol = false;                 // a dictionary choice: the format symbol first
  bool isCurrentDictionary = false;         // the option comes from the link's own dictionary
  std::optional<std::string> partOfSpeech;  // a meaning choice's preview
  std::string primary;
  Primary primaryKind = Primary::headword;
  std::optional<std::string> headwordLine;  // the option's headword when it is another word

  friend bool operator==(const LinkOptionLines&, const LinkOptionLines&) = default;
};

LinkOptionLines linkOptionLines(const LinkDisambiguation& menu, const LinkOption& option);

// Whether `headword` is another word than `word`: unequal after lower-casing both (root locale)
// under canonical equivalence.
bool differsBeyondCase(std::string_view headword, std::string_view word);

}  // namespace tarnwick::lookup
