#include "article/preformatted_reflow.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::article {
namespace {

constexpr int kTabColumns = 8;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The column after `text` written from column `column`.
int columnAfter(std::string_view text, int column) {
  for (const char c : text) {
    if (c == '\t') {
      column = (column / kTabColumns + 1) * kTabColumns;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column;  // a character's first byte
    }
  }
  return column;
}

// The braces of one line's part of a link as the dictionary wrote them: a link broken over lines
// opens on its first line and closes on its last (its word holds the line breaks).
std::string_view openingBrace(const dict::DSLRun& run) {
  const std::string& word = *run.crossReference;
  const bool first = word.starts_with(run.text) &&
                     (word.size() == run.text.size() || word[run.text.size()] == '\n' || word[run.text.size()] == '\r');
  return first ? "{" : "";
}

std::string_view closingBrace(const dict::DSLRun& run) {
  const std::string& word = *run.crossReference;
  const bool last = word.ends_with(run.text) &&
                    (word.size() == run.text.size() || word[word.size() - run.text.size() - 1] == '\n');
  return last ? "}" : "";
}

// The line as the dictionary wrote it: links in braces (a line's indentation in front of its
// link's brace), pronunciations in backslashes.
std::string sourceText(const dict::DSLParagraph& line) {
  std::string out;
  for (const auto& run : line.runs) {
    if (run.crossReference) {
      const std::string_view text(run.text);
      const std::size_t start = std::min(text.find_first_not_of(" \t"), text.size());
      out += text.substr(0, start);
      out += openingBrace(run);
      out += text.substr(start);
      out += closingBrace(run);
    } else if (run.styles.contains(dict::DSLRun::Styles::transcription)) {
      out += '\\' + run.text + '\\';
    } else {
      out += run.text;
    }
  }
  return out;
}

// A run of 1…max characters of `accepted` at `at`; its end, or `at` when there is none.
template <class Accepted>
std::size_t runEnd(std::string_view s, std::size_t at, std::size_t max, Accepted accepted) {
  std::size_t end = at;
  while (end < s.size() && end - at < max && accepted(s[end])) ++end;
  return end;
}

bool blankOrEnd(std::string_view s, std::size_t at) { return at >= s.size() || isBlank(s[at]); }

// When `text` (a line without its indentation) starts an item of its own: the bytes of its
// marker and the blanks after it (where its text starts; 0 for a bracket and an author).
std::optional<std::size_t> itemMarker(std::string_view text) {
  if (text.starts_with('[') || text.starts_with("--")) return 0;
  const auto marker = [&](std::size_t end) -> std::optional<std::size_t> {
    while (end < text.size() && isBlank(text[end])) ++end;
    return end;
  };
  // "1." "12:" — a sense number
  std::size_t end = runEnd(text, 0, 3, isDigit);
  if (end > 0 && end < text.size() && (text[end] == '.' || text[end] == ':') && blankOrEnd(text, end + 1)) {
    return marker(end + 1);
  }
  // "n 1:" "adj 2:" — WordNet's word class and sense
  for (const std::string_view wordClass : {"n ", "v ", "adj ", "adv "}) {
    if (!text.starts_with(wordClass)) continue;
    end = runEnd(text, wordClass.size(), 3, isDigit);
    if (end > wordClass.size() && end < text.size() && text[end] == ':') return marker(end + 1);
  }
  // "(a)" "(12)" — a letter or number in brackets
  if (text.starts_with('(')) {
    end = runEnd(text, 1, 3, [](char c) { return isLower(c) || isDigit(c); });
    if (end > 1 && end < text.size() && text[end] == ')' && blankOrEnd(text, end + 1)) return marker(end + 1);
  }
  // "Syn:" "Note:" "Usage:" — a label
  if (!text.empty() && isUpper(text[0])) {
    end = runEnd(text, 1, 9, isLower);
    if (end > 1 && end < text.size() && text[end] == ':' && blankOrEnd(text, end + 1)) return marker(end + 1);
  }
  return std::nullopt;
}

struct LineFacts {
  bool blank = true;
  int indent = 0;      // columns of the leading blanks
  int width = 0;       // the column after the last character that is not blank
  int firstWord = 0;   // columns of the first word
  bool oneWord = false;         // nothing to break at: an address or a word longer than the line
  bool endsWithAuthor = false;  // its last word names a quotation's author ("--Matt.")
  bool item = false;
  int textColumn = 0;  // where the text after an item's marker starts; else the indentation
};

// How many columns a citation continuing an author's name may take ("xxviii. 2.", "Bk. iv.").
constexpr int kCitationColumns = 20;

LineFacts factsOf(const dict::DSLParagraph& line) {
  const std::string source = sourceText(line);
  const std::string_view text(source);
  LineFacts facts;
  std::size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  std::size_t end = text.size();
  while (end > start && isBlank(text[end - 1])) --end;
  facts.indent = columnAfter(text.substr(0, start), 0);
  facts.textColumn = facts.indent;
  if (start == end) return facts;
  const std::string_view rest = text.substr(start, end - start);
  facts.blank = false;
  facts.width = columnAfter(rest, facts.indent);
  facts.firstWord = columnAfter(rest.substr(0, std::min(rest.find(' '), rest.find('\t'))), 0);
  facts.oneWord = rest.find_first_of(" \t") == std::string_view::npos;
  const std::size_t lastWord = rest.find_last_of(" \t");
  facts.endsWithAuthor = rest.substr(lastWord == std::string_view::npos ? 0 : lastWord + 1).starts_with("--");
  const auto marker = itemMarker(rest);
  facts.item = marker.has_value();
  facts.textColumn = columnAfter(rest.substr(0, marker.value_or(0)), facts.indent);
  return facts;
}

bool isPlain(const dict::DSLRun& run) {
  return !run.crossReference && !run.styles.contains(dict::DSLRun::Styles::transcription);
}

// Appends `line` to `joined`: the blanks that end `joined` dropped, one space, then the runs of
// `line` without its leading blanks.
void join(dict::DSLParagraph& joined, const dict::DSLParagraph& line) {
  auto& runs = joined.runs;
  while (!runs.empty() && isPlain(runs.back())) {
    std::string& text = runs.back().text;
    while (!text.empty() && isBlank(text.back())) text.pop_back();
    if (!text.empty()) break;
    runs.pop_back();
  }
  if (!runs.empty() && isPlain(runs.back()) && !runs.back().color) {
    runs.back().text += ' ';
  } else {
    runs.emplace_back(" ", dict::DSLRun::Styles(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  bool leading = true;  // the line's indentation, in front of a plain run or inside a link's part
  for (const auto& run : line.runs) {
    if (!leading) {
      runs.push_back(run);
      continue;
    }
    const std::size_t first = run.text.find_first_not_of(" \t");
    if (first == std::string::npos && isPlain(run)) continue;
    dict::DSLRun rest = run;
    rest.text.erase(0, std::min(first, rest.text.size()));
    runs.push_back(std::move(rest));
    leading = false;
  }
}

}  // namespace

std::vector<PreformattedParagraph> reflowPreformatted(const std::vector<dict::DSLParagraph>& lines) {
  std::vector<LineFacts> facts;
  facts.reserve(lines.size());
  int widest = 0;
  for (const auto& line : lines) {
    facts.push_back(factsOf(line));
    // A line with nothing to break at (a long address) ran past the width the dictionary wrapped at.
    if (!facts.back().oneWord) widest = std::max(widest, facts.back().width);
  }
  std::vector<PreformattedParagraph> out;
  int firstIndent = 0;      // the indentation of the current paragraph's first line
  int lastWidth = 0;        // the width of its last line
  bool continued = false;   // whether it has more than one line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineFacts& line = facts[i];
    const bool wrapped = (continued ? line.indent == out.back().hangingColumns : line.indent >= firstIndent) &&
                         lastWidth + 1 + line.firstWord > widest;
    // An author's citation set right under the author's name ("--Matt." / "xi. 27.").
    const bool citation = i > 0 && facts[i - 1].endsWithAuthor && line.indent > facts[i - 1].indent &&
                          line.width - line.indent <= kCitationColumns;
    const bool joins = i > 0 && !line.blank && !facts[i - 1].blank && !line.item && (wrapped || citation);
    if (joins) {
      join(out.back().line, lines[i]);
      if (wrapped) {  // a citation leaves the paragraph's wrapping as it was
        out.back().hangingColumns = line.indent;
        continued = true;
      }
    } else {
      out.push_back(PreformattedParagraph{lines[i], line.textColumn});
      firstIndent = line.indent;
      continued = false;
    }
    lastWidth = line.width;
  }
  for (auto& paragraph : out) paragraph.hangingColumns = std::min(paragraph.hangingColumns, kMaxHangingColumns);
  return out;
}

}  // namespace tarnwick::article
