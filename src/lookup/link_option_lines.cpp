/*
 * Chooses the texts shown for one menu option from the menu's kind, the option's preview and the
 * link's word. The main line is settled first, because the extra headword line depends on its
 * kind.
 */
#include "lookup/link_option_lines.h"

#include <variant>

#include "text/unicode.h"

namespace tarnwick::lookup {

bool differsBeyondCase(std::string_view headword, std::string_view word) {
  // Normalizing makes a composed "é" equal to "e" with a combining accent.
  return text::nfc(text::toLower(headword)) != text::nfc(text::toLower(word));
}

LinkOptionLines linkOptionLines(const LinkDisambiguation& menu, const LinkOption& option) {
  LinkOptionLines lines;
  const bool meaningChoice = std::holds_alternative<LinkDisambiguation::Meanings>(menu.kind);
  if (meaningChoice) {
    if (option.preview) {
      lines.partOfSpeech = option.preview->partOfSpeech;
      if (!option.preview->definition.empty()) {
        lines.primary = option.preview->definition;
        lines.primaryKind = LinkOptionLines::Primary::definition;
      }
    }
    // primaryKind starts as headword and is still so when the preview is missing or has no
    // definition.
    if (lines.primaryKind != LinkOptionLines::Primary::definition) lines.primary = option.headword;
  } else {
    lines.showsSymbol = true;
    // Two empty optionals compare equal, so without has_value an option lacking a sourceID would
    // be marked whenever the menu has no origin.
    lines.isCurrentDictionary = menu.originID.has_value() && menu.originID == option.sourceID;
    lines.primary = option.sourceTitle;
    lines.primaryKind = LinkOptionLines::Primary::dictionaryTitle;
  }
  // The headword once: not again under a primary line that already is the headword.
  if (lines.primaryKind != LinkOptionLines::Primary::headword && differsBeyondCase(option.headword, menu.word)) {
    lines.headwordLine = option.headword;
  }
  return lines;
}

}  // namespace tarnwick::lookup
