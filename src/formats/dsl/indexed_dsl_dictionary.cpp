#include "formats/dsl/indexed_dsl_dictionary.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include "base/error.h"
#include "base/memory_budget.h"
#include "dict/dsl_markup_parser.h"
#include "dict/shown_entries.h"
#include "formats/dsl/dsl_cards.h"
#include "text/fold.h"

namespace tarnwick::dsl {
namespace {

// The longest folded key the index takes.
constexpr std::size_t kMaxKeyBytes = std::numeric_limits<std::uint32_t>::max();

// Texts shorter than this are read on the calling thread alone.
constexpr std::size_t kPartBytes = 16 << 20;
// Threads that read parts at once, the calling one included.
constexpr std::size_t kMaxParts = 8;
// Cards read between two looks at the stop token (and at the memory budget).
constexpr std::size_t kCardsPerStopCheck = 4096;
// The cards a file may give: kCardAllowance, and one more for every kFileBytesPerCard bytes of
// the file (compressed, for a .dsl.dz). Real dictionaries spend a hundred compressed bytes or
// more on a card (goldendict-wordnet: 115); a few kilobytes that inflate to millions of cards are
// a bomb.
constexpr std::uint64_t kCardAllowance = 262'144;
constexpr std::uint64_t kFileBytesPerCard = 8;

struct IndexedCard {
  std::uint32_t headStart;
  std::uint32_t bodyStart;
  std::uint32_t end;
};

// The cards of one part of the text: card numbers count from the part's start.
struct Part {
  std::vector<IndexedCard> cards;
  dict::FoldedKeyIndex::Builder keys;
  std::size_t skippedGroups = 0;
};

// What the parts of one opening charge: the dictionary's budget, and the cards of every part so
// far against what the file can plausibly hold.
struct PartBudget {
  base::MemoryCharge& charge;
  std::atomic<std::uint64_t> cards{0};
  std::uint64_t fileBytes = 0;

  // Called every kCardsPerStopCheck cards of a part and at its end; `counted` the part's cards
  // and `charged` its bytes accounted so far.
  void account(const Part& part, std::uint64_t& counted, std::uint64_t& charged) {
    cards += part.cards.size() - counted;
    counted = part.cards.size();
    base::checkPlausibleCount(cards.load(), fileBytes, kCardAllowance, kFileBytesPerCard, "cards");
    const std::uint64_t now = part.cards.size() * sizeof(IndexedCard) + part.keys.memoryBytes();
    if (now > charged) charge.add(now - charged, base::BudgetMeasure::entries);
    charged = std::max(charged, now);
  }
};

Part scanPart(std::string_view text, std::size_t from, std::size_t to,
              const std::optional<std::vector<std::uint32_t>>& lineStarts, const dict::OpenContext& context,
              PartBudget& budget) {
  Part part;
  std::uint64_t counted = 0, charged = 0;
  // The scanner sees the text up to the part's end: a part ends where a card begins, so the
  // cards it finds are the ones a scan of the whole text finds there.
  DSLCardScanner scanner = lineStarts ? DSLCardScanner(text.substr(0, to), from, *lineStarts)
                                      : DSLCardScanner(text.substr(0, to), from);
  DSLCardSpan span;
  std::vector<std::string> headwords;
  std::string key;  // one buffer for every folded key of the part
  while (scanner.next(span, headwords)) {
    const auto card = static_cast<std::uint32_t>(part.cards.size());
    if (card % kCardsPerStopCheck == 0) {
      context.throwIfCancelled();
      if (card != 0) budget.account(part, counted, charged);
    }
    // The text is shorter than 4 GiB (DSLTextDecoder), so positions and card numbers fit.
    part.cards.push_back({static_cast<std::uint32_t>(span.headStart), static_cast<std::uint32_t>(span.bodyStart),
                          static_cast<std::uint32_t>(span.end)});
    for (const std::string& headword : headwords) {
      key.clear();
      text::foldAppend(headword, key);
      // A headword of marks alone folds to nothing, which no look-up can ask for; one beyond
      // the index's reach is left out too.
      if (key.empty() || key.size() > kMaxKeyBytes) continue;
      part.keys.add(key, card);
    }
  }
  part.skippedGroups = scanner.skippedGroups();
  budget.account(part, counted, charged);
  return part;
}

// Whether a scan of the whole text is at the start of a new card at `pos`, whatever came
// before: `pos` starts a line that is neither indented nor blank, and the line before it is
// empty or indented, so it cannot be an earlier headword line of the same card.
bool startsCardAlone(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size() || text[pos - 1] != '\n') return false;
  const char c = text[pos];
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return false;
  if (pos == 1) return true;
  const std::size_t previousEnd = pos - 1;  // the LF ending the line before
  const std::size_t lf = text.rfind('\n', previousEnd - 1);
  const std::size_t previousStart = lf == std::string_view::npos ? 0 : lf + 1;
  if (previousStart == previousEnd) return true;  // an empty line
  const char first = text[previousStart];
  return first == ' ' || first == '\t';
}

// [start, end) cut into at most kMaxParts parts of about equal size at card starts; the bounds
// in order, first `start` and last the text's end.
std::vector<std::size_t> partBounds(std::string_view text, std::size_t start, std::size_t threads) {
  std::vector<std::size_t> bounds{start};
  const std::size_t size = text.size() - std::min(start, text.size());
  const std::size_t parts = std::min<std::size_t>({size / kPartBytes + 1, kMaxParts, std::max<std::size_t>(1, threads)});
  for (std::size_t i = 1; i < parts; ++i) {
    std::size_t pos = start + size / parts * i;
    if (pos <= bounds.back()) continue;
    // The next line start from there that begins a card alone; a text without one in reach
    // (one enormous card) is not cut here.
    const std::size_t limit = std::min(text.size(), pos + size / parts);
    for (;;) {
      const std::size_t lf = text.find('\n', pos);
      if (lf == std::string_view::npos || lf + 1 >= limit) {
        pos = std::string_view::npos;
        break;
      }
      pos = lf + 1;
      if (startsCardAlone(text, pos)) break;
    }
    if (pos != std::string_view::npos) bounds.push_back(pos);
  }
  bounds.push_back(text.size());
  return bounds;
}

}  // namespace

std::shared_ptr<const IndexedDSLDictionary> IndexedDSLDictionary::open(const std::filesystem::path& path,
                                                                       const dict::OpenContext& context) {
  return std::make_shared<const IndexedDSLDictionary>(DSLDictionary(path, context), context);
}

IndexedDSLDictionary::IndexedDSLDictionary(DSLDictionary dictionary, const dict::OpenContext& context)
    : dictionary_(std::move(dictionary)) {
  const DSLHeader& header = dictionary_.header();
  if (header.name && !header.name->empty()) {
    title_ = *header.name;
  } else {
    title_ = dictionary_.url().stem().string();
  }

  // One pass over the cards: positions per card, one folded key per headword. A large text is
  // cut at card boundaries into parts read several at once on the pool, then joined in order.
  const std::string_view text = dictionary_.content();
  const std::size_t textBytes = text.size();
  charge_.add(textBytes, base::BudgetMeasure::memory);
  PartBudget budget{charge_};
  budget.fileBytes = dictionary_.fileStamp() ? dictionary_.fileStamp()->size : text.size();
  const std::size_t threads = context.pool != nullptr ? context.pool->threadCount() + 1 : 1;
  const std::vector<std::size_t> bounds = partBounds(text, dictionary_.contentStart(), threads);
  std::vector<Part> parts(bounds.size() - 1);
  const auto& lineStarts = dictionary_.lineStarts();
  context.parallelFor(
      parts.size(),
      [&](std::size_t i) { parts[i] = scanPart(text, bounds[i], bounds[i + 1], lineStarts, context, budget); },
      kMaxParts);
  dictionary_.dropLineStarts();
  context.throwIfCancelled();
  dict::FoldedKeyIndex::Builder keys;
  {
    std::size_t cardCount = 0, pairCount = 0, keyBytes = 0;
    for (const Part& part : parts) {
      cardCount += part.cards.size();
      pairCount += part.keys.size();
      keyBytes += part.keys.keyBytes();
    }
    cards_.reserve(cardCount);
    keys.reserve(pairCount, keyBytes);
  }
  for (Part& part : parts) {
    const auto cardBase = static_cast<std::uint32_t>(cards_.size());
    for (const IndexedCard& c : part.cards) cards_.push_back({c.headStart, c.bodyStart, c.end});
    keys.append(std::move(part.keys), cardBase);
    skippedGroups_ += part.skippedGroups;
    part = Part();
  }
  // Sorted once: by key bytes, then by card, so that each key's cards stay in file order.
  index_ = std::move(keys).finish(context);
  // What stays: the text, the cards and the index (the parts' builders are gone).
  charge_.settle(textBytes + cards_.capacity() * sizeof(Card) + index_.memoryBytes(), base::BudgetMeasure::entries);
}

std::optional<dict::LanguagePair> IndexedDSLDictionary::languagePair() const {
  const DSLHeader& header = dictionary_.header();
  if (!header.indexLanguage || !header.contentsLanguage) return std::nullopt;
  return dict::LanguagePair{*header.indexLanguage, *header.contentsLanguage};
}

dict::DictionaryEntry IndexedDSLDictionary::entryOf(std::uint32_t c) const {
  if (builtHook_) builtHook_();
  const Card& card = cards_[c];
  const std::string_view text = dictionary_.content();
  std::vector<std::string> headwords;
  headwordsIn(text, card.headStart, card.bodyStart, headwords);
  // A card far past what the reader shows (markup and indentation take a share of a card, never
  // most of it) is neither copied nor parsed; its size is that of the body the body index keeps.
  if (card.end - card.bodyStart > dict::kMostParsedArticleBytes) {
    if (const std::uint64_t bytes = bodyBytes(text, card.bodyStart, card.end); bytes > dict::kMostParsedArticleBytes) {
      return dict::DictionaryEntry(std::move(headwords), dict::EntryMarkup::unavailable(dict::tooLargeReason(bytes)),
                                   dict::DictionaryFormat::dsl, title_);
    }
  }
  const std::string body = bodyText(text, card.bodyStart, card.end);
  return dict::DictionaryEntry(std::move(headwords), dict::EntryMarkup::structured(dict::DSLMarkupParser::parse(body)),
                               dict::DictionaryFormat::dsl, title_);
}

std::vector<dict::DictionaryEntry> IndexedDSLDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> result;
  const std::string folded = text::fold(word);
  if (folded.empty()) return result;  // a word that folds to nothing finds nothing
  const std::span<const std::uint32_t> cards = index_.itemsOf(folded);
  result.reserve(cards.size());
  for (const std::uint32_t c : cards) result.push_back(entryOf(c));
  return result;
}

std::vector<dict::DictionaryEntry> IndexedDSLDictionary::lookupShown(std::string_view word, std::stop_token stop) const {
  const std::string folded = text::fold(word);
  if (folded.empty()) return {};
  const std::span<const std::uint32_t> cards = index_.itemsOf(folded);
  dict::ShownEntries shown;
  for (std::size_t i = 0; i < cards.size() && !shown.full(); ++i) {
    base::throwIfStopped(stop);
    shown.add(entryOf(cards[i]));
  }
  return std::move(shown).finish(cards.size());
}

std::vector<std::string> IndexedDSLDictionary::prefixMatching(std::string_view prefix, int limit) const {
  if (limit < 1) return {};
  return index_.keysWithPrefix(text::fold(prefix), limit);
}

void IndexedDSLDictionary::forEachHeadword(const std::function<void(std::string_view)>& visit,
                                           std::stop_token stop) const {
  const std::string_view text = dictionary_.content();
  std::vector<std::string> headwords;
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    if (i % kCardsPerStopCheck == 0) base::throwIfStopped(stop);
    const Card& card = cards_[i];
    headwordsIn(text, card.headStart, card.bodyStart, headwords);
    for (const std::string& h : headwords) visit(h);
  }
}

std::vector<std::string> IndexedDSLDictionary::allHeadwords() const {
  std::vector<std::string> result;
  const std::string_view text = dictionary_.content();
  std::vector<std::string> headwords;
  for (const Card& card : cards_) {
    headwordsIn(text, card.headStart, card.bodyStart, headwords);
    for (std::string& h : headwords) result.push_back(std::move(h));
  }
  return result;
}

}  // namespace tarnwick::dsl
