#include "formats/dsl/indexed_dsl_dictionary.h"

#include <algorithm>
#include <cstring>
#include <limits>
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

}  // namespace

IndexedDSLDictionary::IndexedDSLDictionary(DSLDictionary dictionary) : dictionary_(std::move(dictionary)) {
  const DSLHeader& header = dictionary_.header();
  if (header.name && !header.name->empty()) {
    title_ = *header.name;
  } else {
    title_ = dictionary_.url().stem().string();
  }

  // One pass over the cards: positions per card, one folded key per headword.
  const std::string_view text = dictionary_.content();
  std::string arena;
  std::vector<KeyRecord> records;
  DSLCardScanner scanner(text, dictionary_.contentStart());
  DSLCardSpan span;
  std::vector<std::string> headwords;
  while (scanner.next(span, headwords)) {
    const auto card = static_cast<std::uint32_t>(cards_.size());
    // The text is shorter than 4 GiB (DSLTextDecoder), so positions fit.
    cards_.push_back({static_cast<std::uint32_t>(span.headStart), static_cast<std::uint32_t>(span.bodyStart),
                      static_cast<std::uint32_t>(span.end)});
    for (const std::string& headword : headwords) {
      const std::string key = text::fold(headword);
      if (key.size() > kMaxKeyBytes - arena.size()) continue;  // beyond the index's reach
      records.push_back({headBytes(key), static_cast<std::uint32_t>(arena.size()),
                         static_cast<std::uint32_t>(key.size()), card});
      arena += key;
    }
  }
  skippedGroups_ = scanner.skippedGroups();
  cards_.shrink_to_fit();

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
  for (std::uint32_t p = postingStarts_[at]; p < postingStarts_[at + 1]; ++p) {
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
