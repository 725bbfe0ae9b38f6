/*
 * Limits how much one dictionary contributes for a word and records what was cut as reason texts
 * that can be parsed back. boundShownEntries passes the entries in order to a ShownEntries, whose
 * add() measures each with shownBytes and whose finish() closes the list. tooLargeReason and
 * moreEntriesReason write the texts that shownBound later recognises, so both directions rely on
 * the same three constants.
 */
#include "dict/shown_entries.h"

#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace tarnwick::dict {

namespace {

constexpr std::string_view kTooLargeHead = "too large to show: ";
constexpr std::string_view kTooLargeTail = " bytes";
constexpr std::string_view kMoreTail = " more entries not shown";

// The decimal number that is all of `digits`; none for anything else.
std::optional<std::uint64_t> wholeNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check refuses trailing characters, so "12x" gives none; a number that does not fit 64
  // bits is an error here instead of wrapping.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::size_t shownBytes(const EntryMarkup& markup) noexcept {
  struct Measure {
    std::size_t operator()(const EntryMarkup::RawText& raw) const noexcept { return raw.text.size(); }
    std::size_t operator()(const EntryMarkup::Html& html) const noexcept { return html.html.size(); }
    std::size_t operator()(const EntryMarkup::Unavailable& gone) const noexcept { return gone.reason.size(); }
    std::size_t operator()(const EntryMarkup::Structured& structured) const noexcept {
      std::size_t bytes = 0;
      for (const DSLParagraph& paragraph : structured.paragraphs) {
        bytes += 1;  // the line it takes, however empty
        // The extra byte makes empty runs count too: a paragraph with the runs "ab" and "cde"
        // measures 1 + 3 + 4 = 8.
        for (const DSLRun& run : paragraph.runs) bytes += run.text.size() + 1;
      }
      return bytes;
    }
  };
  return std::visit(Measure{}, markup.body());
}

std::string tooLargeReason(std::uint64_t bytes) {
  return std::string(kTooLargeHead) + std::to_string(bytes) + std::string(kTooLargeTail);
}

std::string moreEntriesReason(std::uint64_t count) { return std::to_string(count) + std::string(kMoreTail); }

std::optional<ShownBound> shownBound(const EntryMarkup& markup) {
  const auto* gone = std::get_if<EntryMarkup::Unavailable>(&markup.body());
  if (gone == nullptr) return std::nullopt;
  const std::string_view reason = gone->reason;
  if (reason.starts_with(kTooLargeHead) && reason.ends_with(kTooLargeTail)) {
    const std::string_view digits =
        reason.substr(kTooLargeHead.size(), reason.size() - kTooLargeHead.size() - kTooLargeTail.size());
    if (const auto bytes = wholeNumber(digits)) return ShownBound{ShownBound::Kind::tooLarge, *bytes};
  }
  if (reason.ends_with(kMoreTail)) {
    if (const auto count = wholeNumber(reason.substr(0, reason.size() - kMoreTail.size()))) {
      return ShownBound{ShownBound::Kind::moreEntries, *count};
    }
  }
  return std::nullopt;
}

bool ShownEntries::add(DictionaryEntry entry) {
  if (full_) return false;
  if (shownBytes(entry.markup) > kMostShownArticleBytes) {
    entry.markup = EntryMarkup::unavailable(tooLargeReason(shownBytes(entry.markup)));  // frees the article at once
  }
  // Measured again because the markup may just have been replaced: a too-large article then counts
  // with the length of its short reason only.
  const std::size_t shown = shownBytes(entry.markup);
  // The first entry is always shown (at most kMostShownArticleBytes of it).
  if (!kept_.empty() && bytes_ + shown > kMostShownBytes) {
    // Stays set even if a later, smaller entry would fit, so the entries kept are an unbroken
    // start of the list. Two entries of exactly 1 MiB reach 2 MiB and both stay; a third with any
    // text ends it.
    full_ = true;
    return false;
  }
  bytes_ += shown;
  kept_.push_back(std::move(entry));
  if (kept_.size() >= kMostShownEntries) full_ = true;
  return true;
}

std::vector<DictionaryEntry> ShownEntries::finish(std::size_t total) && {
  std::vector<DictionaryEntry> out = std::move(kept_);
  if (total > out.size() && !out.empty()) {
    const DictionaryEntry& first = out.front();
    // Built before push_back, because `first` refers into `out` and growing the vector could leave
    // it dangling. With 1000 entries and 300 kept, the reason reads "700 more entries not shown".
    DictionaryEntry more(first.headwords, EntryMarkup::unavailable(moreEntriesReason(total - out.size())),
                         first.sourceFormat, first.sourceTitle, first.sourceID);
    out.push_back(std::move(more));
  }
  return out;
}

void boundShownEntries(std::vector<DictionaryEntry>& entries) {
  const std::size_t total = entries.size();
  ShownEntries shown;
  // An entry that add() drops has already been moved out of `entries`; it is still counted through
  // `total`, and the vector is replaced whole afterwards.
  for (std::size_t i = 0; i < total && !shown.full(); ++i) shown.add(std::move(entries[i]));
  entries = std::move(shown).finish(total);
}

}  // namespace tarnwick::dict
