/*
 * Finds the places in a text that match a query and translates them to the offsets a view needs.
 * matchRanges splits the query with terms(), builds one search form of the text, runs findTerm for
 * each term and merges the hits into ordered ranges without overlaps. matchRangesUtf16 wraps this
 * for UTF-16 callers, mapping the byte ranges back with utf16Ranges, and findHighlights marks the
 * current match. The functions keep no state between calls.
 */
#include "find/article_text_search.h"

#include <algorithm>
#include <functional>

#include "text/search_form.h"
#include "text/unicode.h"

namespace tarnwick::find {

namespace {

// Matches of one term in `form`, left to right, without overlaps, as byte ranges.
void findTerm(const text::SearchForm& form, const std::u32string& term, std::vector<TextRange>& out,
              const std::stop_token& stop) {
  // An empty term must end here: the searcher would report an empty hit at `from`, and the loop
  // would never advance.
  if (term.empty() || term.size() > form.chars.size()) return;
  const std::boyer_moore_horspool_searcher searcher(term.begin(), term.end());
  const auto begin = form.chars.begin();
  const auto end = form.chars.end();
  auto from = begin;
  while (from < end) {
    if (stop.stop_requested()) return;
    const auto [hit, hitEnd] = searcher(from, end);
    if (hit == end) return;
    const auto i = static_cast<std::size_t>(hit - begin);
    const auto j = static_cast<std::size_t>(hitEnd - begin);
    // A hit counts only if it begins and ends where a character does, so a piece of a character
    // made of several code points is refused. `j` equals the length of the form when the hit ends
    // the text.
    if (form.startsCharacter(i) && form.startsCharacter(j)) {
      out.push_back({form.byteOffset(i), form.byteOffset(j)});
      // Going on from the end of the hit keeps matches apart: "aa" in "aaaa" gives 0 to 2 and 2 to
      // 4, not 1 to 3.
      from = hitEnd;
    } else {
      // A refused hit advances by one element only, since a valid match may overlap it.
      from = hit + 1;
    }
  }
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E. A
      // surrogate without its partner is passed on as it stands.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    text::appendUtf8(out, c);
  }
  return out;
}

std::vector<std::string> ArticleTextSearch::terms(std::string_view query, bool tokenized) {
  std::vector<std::string> result;
  if (query.empty()) return result;
  if (!tokenized) {
    // White space stays part of the single term here, so a query of one space searches for that
    // space; tokenized, the same query has no terms.
    result.emplace_back(query);
    return result;
  }
  std::vector<std::string> seen;  // canonical (NFD) spellings of the kept terms
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    std::string canonical = text::nfd(piece);
    // Compares canonical spellings but keeps the one typed first. Case still matters: "Foo foo"
    // gives two terms even when the search ignores case, and matchRanges then drops the doubled
    // ranges.
    if (std::find(seen.begin(), seen.end(), canonical) == seen.end()) {
      seen.push_back(std::move(canonical));
      result.push_back(piece);
    }
    piece.clear();
  };
  for (char32_t c : text::toCodePoints(query)) {
    if (text::isWhiteSpace(c)) {
      flush();
    } else {
      text::appendUtf8(piece, c);
    }
  }
  // The last word may have no white space after it to end it.
  flush();
  return result;
}

std::vector<TextRange> ArticleTextSearch::matchRanges(std::string_view text, std::string_view query,
                                                      bool caseSensitive, bool tokenized, std::stop_token stop) {
  std::vector<TextRange> ranges;
  if (query.empty() || text.empty()) return ranges;
  const std::vector<std::string> termList = terms(query, tokenized);
  if (termList.empty()) return ranges;
  const bool fold = !caseSensitive;
  const text::SearchForm form = text::searchForm(text, fold);
  for (const std::string& term : termList) {
    findTerm(form, text::searchChars(term, fold), ranges, stop);
    // A stopped search returns the hits so far, unsorted and perhaps overlapping, so they are not
    // a usable result.
    if (stop.stop_requested()) return ranges;
  }
  // The ranges of a single term already come from findTerm in order and apart.
  if (termList.size() < 2) return ranges;
  // At the same start the longer range comes first: for "car carpet" in the text "carpet", 0 to 6
  // precedes 0 to 3, and the pass below drops the shorter one.
  std::stable_sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<TextRange> kept;
  kept.reserve(ranges.size());
  for (const TextRange& range : ranges) {
    if (kept.empty() || range.begin >= kept.back().end) kept.push_back(range);
  }
  return kept;
}

std::vector<TextRange> ArticleTextSearch::matchRangesUtf16(std::u16string_view text, std::u16string_view query,
                                                           bool caseSensitive, bool tokenized,
                                                           std::stop_token stop) {
  const std::string utf8 = utf8FromUtf16(text);
  return utf16Ranges(utf8, matchRanges(utf8, utf8FromUtf16(query), caseSensitive, tokenized, std::move(stop)));
}

std::vector<TextRange> utf16Ranges(std::string_view utf8, const std::vector<TextRange>& ranges) {
  std::vector<std::size_t> offsets;
  offsets.reserve(ranges.size() * 2);
  for (const TextRange& r : ranges) {
    offsets.push_back(r.begin);
    offsets.push_back(r.end);
  }
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  std::vector<std::size_t> mapped(offsets.size());
  // One walk over the text: count UTF-16 units up to each offset. A lead byte of four bytes is a
  // surrogate pair; every other lead byte (and every stray byte, which becomes U+FFFD) one unit.
  std::size_t byte = 0;
  std::size_t units = 0;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    // Because the offsets are sorted, `byte` only moves forward. An offset past the text counts as
    // its end, and one inside a sequence gets the count after that whole sequence.
    const std::size_t target = std::min(offsets[k], utf8.size());
    while (byte < target) {
      const auto lead = static_cast<unsigned char>(utf8[byte]);
      std::size_t length = 1;
      if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
      } else if (lead >= 0xE0) {
        length = 3;
      } else if (lead >= 0xC2) {
        length = 2;
      }
      // Count only well-formed continuation bytes as part of the sequence.
      std::size_t taken = 1;
      while (taken < length && byte + taken < utf8.size() &&
             (static_cast<unsigned char>(utf8[byte + taken]) & 0xC0) == 0x80) {
        ++taken;
      }
      // Characters of one, two and four bytes take 7 bytes but 1 + 1 + 2 = 4 units, so byte offset
      // 7 maps to 4.
      units += (taken == 4) ? 2 : 1;
      byte += taken;
    }
    mapped[k] = units;
  }
  auto at = [&](std::size_t offset) {
    // Every offset asked for was collected above, so lower_bound finds it exactly.
    return mapped[static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin())];
  };
  std::vector<TextRange> out;
  out.reserve(ranges.size());
  for (const TextRange& r : ranges) out.push_back({at(r.begin), at(r.end)});
  return out;
}

std::vector<FindHighlight> findHighlights(const std::vector<TextRange>& ranges, std::int64_t currentOrdinal) {
  std::vector<FindHighlight> out;
  out.reserve(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // Ordinals start at 1, so a currentOrdinal of 0 marks no range as current.
    out.push_back({static_cast<std::int64_t>(ranges[i].begin), static_cast<std::int64_t>(ranges[i].end),
                   static_cast<std::int64_t>(i + 1) == currentOrdinal});
  }
  return out;
}

}  // namespace tarnwick::find
