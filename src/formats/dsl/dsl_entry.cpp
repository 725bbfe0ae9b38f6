/*
 * Reads one card per call, with a fresh scanner started at the saved position.
 */
#include "formats/dsl/dsl_entry.h"

#include "formats/dsl/dsl_cards.h"

namespace tarnwick::dsl {

std::optional<DSLEntry> DSLEntryIterator::next() {
  DSLCardScanner scanner(text_->view(), pos_);
  DSLCardSpan card;
  DSLEntry entry;
  const bool found = scanner.next(card, entry.headwords);
  // Saved before the end test, so groups skipped at the end count once.
  pos_ = scanner.position();
  skipped_ += scanner.skippedGroups();
  if (!found) return std::nullopt;
  entry.body = bodyText(text_->view(), card.bodyStart, card.end);
  return entry;
}

}  // namespace tarnwick::dsl
