#include "formats/dsl/indexed_dsl_dictionary.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "dict/dsl_markup_parser.h"
#include "formats/dsl/dsl_cards.h"
#include "text/fold.h"

namespace tarnwick::dsl {
namespace {

constexpr std::uint64_t kMaxKeyBytes = std::numeric_limits<std::uint32_t>::max();

// One folded headword while building: its first eight bytes (big-endian, zero-padded) let
// most comparisons skip memcmp.
struct KeyRecord {
  std::uint64_t head;
  std::uint32_t offset;
  std::uint32_t length;
  std::uint32_t card;
};

std::uint64_t headBytes(std::string_view key) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    v = (v << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  return v;
}

// Texts shorter than this are read on the calling thread alone.
constexpr std::size_t kPartBytes = 16 << 20;
// Threads that read parts at once, this one included.
constexpr std::size_t kMaxParts = 8;

struct IndexedCard {
  std::uint32_t headStart;
  std::uint32_t bodyStart;
  std::uint32_t end;
};

// The cards of one part of the text: card numbers and key offsets count from the part's start.
struct Part {
  std::vector<IndexedCard> cards;
  std::string arena;
  std::vector<KeyRecord> records;
  std::size_t skippedGroups = 0;
};

Part scanPart(std::string_view text, std::size_t from, std::size_t to) {
  Part part;
  // The scanner sees the text up to the part's end: a part ends where a card begins, so the
  // cards it finds are the ones a scan of the whole text finds there.
  DSLCardScanner scanner(text.substr(0, to), from);
  DSLCardSpan span;
  std::vector<std::string> headwords;
  while (scanner.next(span, headwords)) {
    const auto card = static_cast<std::uint32_t>(part.cards.size());
    // The text is shorter than 4 GiB (DSLTextDecoder), so positions fit.
    part.cards.push_back({static_cast<std::uint32_t>(span.headStart), static_cast<std::uint32_t>(span.bodyStart),
                          static_cast<std::uint32_t>(span.end)});
    for (const std::string& headword : headwords) {
      const std::string key = text::fold(headword);
      if (key.size() > kMaxKeyBytes - part.arena.size()) continue;  // beyond the index's reach
      part.records.push_back({headBytes(key), static_cast<std::uint32_t>(part.arena.size()),
                              static_cast<std::uint32_t>(key.size()), card});
      part.arena += key;
    }
  }
  part.skippedGroups = scanner.skippedGroups();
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
std::vector<std::size_t> partBounds(std::string_view text, std::size_t start) {
  std::vector<std::size_t> bounds{start};
  const std::size_t size = text.size() - std::min(start, text.size());
  const std::size_t parts =
      std::min<std::size_t>({size / kPartBytes + 1, kMaxParts, std::max(1u, std::thread::hardware_concurrency())});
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

IndexedDSLDictionary::IndexedDSLDictionary(DSLDictionary dictionary) : dictionary_(std::move(dictionary)) {
  const DSLHeader& header = dictionary_.header();
  if (header.name && !header.name->empty()) {
    title_ = *header.name;
  } else {
    title_ = dictionary_.url().stem().string();
  }

  // One pass over the cards: positions per card, one folded key per headword. A large text is
  // cut at card boundaries into parts read on several threads at once, then joined in order.
  const std::string_view text = dictionary_.content();
  const std::vector<std::size_t> bounds = partBounds(text, dictionary_.contentStart());
  std::vector<Part> parts(bounds.size() - 1);
  {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t i = next++; i < parts.size(); i = next++) parts[i] = scanPart(text, bounds[i], bounds[i + 1]);
    };
    std::vector<std::jthread> threads;
    try {
      for (std::size_t t = 1; t < parts.size(); ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and this one read the parts.
    }
    work();
  }
  std::string arena;
  std::vector<KeyRecord> records;
  {
    std::size_t cardCount = 0, recordCount = 0, arenaBytes = 0;
    for (const Part& part : parts) {
      cardCount += part.cards.size();
      recordCount += part.records.size();
      arenaBytes += part.arena.size();
    }
    cards_.reserve(cardCount);
    records.reserve(recordCount);
    arena.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(arenaBytes, kMaxKeyBytes)));
  }
  for (Part& part : parts) {
    const auto cardBase = static_cast<std::uint32_t>(cards_.size());
    const std::uint64_t arenaBase = arena.size();
    for (const IndexedCard& c : part.cards) cards_.push_back({c.headStart, c.bodyStart, c.end});
    for (KeyRecord r : part.records) {
      const std::uint64_t offset = arenaBase + r.offset;
      if (offset > kMaxKeyBytes || r.length > kMaxKeyBytes - offset) continue;  // beyond the index's reach
      r.offset = static_cast<std::uint32_t>(offset);
      r.card += cardBase;
      records.push_back(r);
    }
    if (part.arena.size() <= kMaxKeyBytes - std::min<std::uint64_t>(arenaBase, kMaxKeyBytes)) {
      arena += part.arena;
    } else {
      arena.append(part.arena, 0, static_cast<std::size_t>(kMaxKeyBytes - arenaBase));
    }
    skippedGroups_ += part.skippedGroups;
    part = Part();
  }

  // Sort once: by key bytes, then by card so that each key's cards stay in file order.
  const char* base = arena.data();
  std::sort(records.begin(), records.end(), [base](const KeyRecord& a, const KeyRecord& b) {
    if (a.head != b.head) return a.head < b.head;
    const std::string_view ka(base + a.offset, a.length), kb(base + b.offset, b.length);
    const int c = ka.compare(kb);
    if (c != 0) return c < 0;
    return a.card < b.card;
  });

  postings_.reserve(records.size());
  std::string_view previous;
  bool first = true;
  for (const KeyRecord& r : records) {
    const std::string_view key(base + r.offset, r.length);
    if (first || key != previous) {
      keyStarts_.push_back(static_cast<std::uint32_t>(keys_.size()));
      postingStarts_.push_back(static_cast<std::uint32_t>(postings_.size()));
      keys_ += key;
      previous = key;
      first = false;
    }
    postings_.push_back(r.card);
  }
  keyStarts_.push_back(static_cast<std::uint32_t>(keys_.size()));
  postingStarts_.push_back(static_cast<std::uint32_t>(postings_.size()));
  keys_.shrink_to_fit();
  keyStarts_.shrink_to_fit();
  postingStarts_.shrink_to_fit();
}

std::optional<dict::LanguagePair> IndexedDSLDictionary::languagePair() const {
  const DSLHeader& header = dictionary_.header();
  if (!header.indexLanguage || !header.contentsLanguage) return std::nullopt;
  return dict::LanguagePair{*header.indexLanguage, *header.contentsLanguage};
}

std::string_view IndexedDSLDictionary::keyAt(std::size_t i) const noexcept {
  return std::string_view(keys_).substr(keyStarts_[i], keyStarts_[i + 1] - keyStarts_[i]);
}

std::size_t IndexedDSLDictionary::lowerBound(std::string_view key) const noexcept {
  std::size_t low = 0, high = keyStarts_.size() - 1;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (keyAt(middle) < key) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::vector<dict::DictionaryEntry> IndexedDSLDictionary::lookupExact(std::string_view word) const {
  std::vector<dict::DictionaryEntry> result;
  const std::string key = text::fold(word);
  const std::size_t at = lowerBound(key);
  if (at == headwordCount() || keyAt(at) != key) return result;
  const std::string_view text = dictionary_.content();
  const std::uint32_t first = postingStarts_[at], last = postingStarts_[at + 1];
  result.reserve(last - first);
  for (std::uint32_t p = first; p < last; ++p) {
    const Card& card = cards_[postings_[p]];
    std::vector<std::string> headwords;
    headwordsIn(text, card.headStart, card.bodyStart, headwords);
    const std::string body = bodyText(text, card.bodyStart, card.end);
    result.emplace_back(std::move(headwords), dict::EntryMarkup::structured(dict::DSLMarkupParser::parse(body)),
                        dict::DictionaryFormat::dsl, title_);
  }
  return result;
}

std::vector<std::string> IndexedDSLDictionary::prefixMatching(std::string_view prefix, int limit) const {
  std::vector<std::string> result;
  if (limit < 1) return result;
  const std::string folded = text::fold(prefix);
  if (folded.empty()) return result;
  for (std::size_t i = lowerBound(folded); i < headwordCount() && result.size() < static_cast<std::size_t>(limit);
       ++i) {
    const std::string_view key = keyAt(i);
    if (key.substr(0, folded.size()) != folded) break;
    result.emplace_back(key);
  }
  return result;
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
