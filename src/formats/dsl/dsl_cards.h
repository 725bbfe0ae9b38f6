// The card layout of a DSL text, read as positions into the decoded text.
//
// A card is one or more consecutive headword lines (neither indented nor blank) followed by
// its body lines (beginning with a space or a tab). Blank lines (only spaces, tabs and CRs)
// between cards are skipped. A group of lines that yields no headword (every headword line
// cleans to empty text, or the group begins with an indented line) is skipped and counted;
// reading goes on with the next card.
//
// The scanner copies nothing but the cleaned headwords it reports; bodies stay ranges of the
// text until bodyText() assembles one. Pure functions and a plain cursor; not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dsl {

// One card as positions in the text: headword lines in [headStart, bodyStart), body lines in
// [bodyStart, end). `end` is just after the last body line's LF, or the end of the text.
struct DSLCardSpan {
  std::size_t headStart = 0;
  std::size_t bodyStart = 0;
  std::size_t end = 0;
};

// Every position of `text` that follows a line feed and holds neither a space nor a tab (the
// starts of headword lines and blank lines, and the end of the text when it ends with a line
// feed is not included), ascending, added to `out` raised by `base`; positions are taken in
// [from, to - 1) for the line feeds, so a line feed in the last byte decides nothing (the byte
// after it is not known here). False, with `out` as it was, when more than `limit` would be added.
bool appendLineStarts(std::string_view text, std::size_t from, std::size_t to, std::uint32_t base,
                      std::size_t limit, std::vector<std::uint32_t>& out);

class DSLCardScanner {
 public:
  // REQUIRES: start <= text.size(). `text` must outlive the scanner.
  DSLCardScanner(std::string_view text, std::size_t start) : text_(text), pos_(start) {}
  // `lineStarts`: every line start of the whole text that holds neither a space nor a tab (as
  // appendLineStarts gives them); the end of each card's body is then looked up there instead
  // of searched for in the text. Must outlive the scanner.
  DSLCardScanner(std::string_view text, std::size_t start, std::span<const std::uint32_t> lineStarts)
      : text_(text), pos_(start), lineStarts_(lineStarts), useLineStarts_(true) {}

  // The next card that has a headword, with its cleaned headwords in file order (the vector is
  // cleared first). False at the end of the text.
  bool next(DSLCardSpan& card, std::vector<std::string>& headwords);

  std::size_t position() const noexcept { return pos_; }
  // Groups of lines skipped so far because they yielded no headword.
  std::size_t skippedGroups() const noexcept { return skipped_; }

 private:
  std::size_t lineEnd(std::size_t pos) const;  // position of the LF, or the text's end
  std::size_t afterLine(std::size_t pos) const;
  std::size_t skipBlankLines(std::size_t pos) const;
  std::size_t bodyEnd(std::size_t pos);

  std::string_view text_;
  std::size_t pos_;
  std::size_t skipped_ = 0;
  std::span<const std::uint32_t> lineStarts_;
  bool useLineStarts_ = false;
  std::size_t nextStart_ = 0;  // lineStarts_[nextStart_] is the first one past the last body end
  bool startFound_ = false;
};

// The brace groups of a headword removed ("{[^{}]*}" in one left-to-right pass), then trimmed.
// A text without "{" comes back unchanged.
std::string cleanHeadword(std::string_view headword);

// The cleaned headwords of the headword lines in [from, to) of `text`.
void headwordsIn(std::string_view text, std::size_t from, std::size_t to, std::vector<std::string>& out);

// The body lines in [from, to) of `text`, each without its leading spaces and tabs and its
// trailing CRs, joined with LF (no LF after the last line).
std::string bodyText(std::string_view text, std::size_t from, std::size_t to);
// The size of bodyText(text, from, to), counted without building it.
std::size_t bodyBytes(std::string_view text, std::size_t from, std::size_t to);

// Leading spaces and tabs and then trailing CRs removed.
std::string_view stripLeadingIndent(std::string_view line);

}  // namespace tarnwick::dsl
