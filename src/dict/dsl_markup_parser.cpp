// Lines are read byte by byte when they are plain (dsl_markup_plain_line.cpp); other lines are
// split into grapheme clusters with ICU and read cluster by cluster here. Both readers feed the
// same RunBuilder (dsl_markup_runs.h).
#include "dict/dsl_markup_parser.h"

#include <algorithm>
#include <charconv>
#include <string>

#include <unicode/utf8.h>

#include "dict/dsl_markup_parser_internal.h"
#include "text/unicode.h"

namespace tarnwick::dict {

const std::vector<std::string_view>& DSLRun::imageExtensions() {
  static const std::vector<std::string_view> kExtensions = {"jpg", "jpeg", "png", "gif", "bmp", "svg", "webp"};
  return kExtensions;
}

bool DSLRun::isImageExtension(std::string_view lowerCaseExtension) {
  for (std::string_view e : imageExtensions()) {
    if (e == lowerCaseExtension) return true;
  }
  return false;
}

namespace DSLMarkupParser {
namespace {

using internal::lowerCased;
using internal::RunBuilder;
using internal::styleForLowerCaseWord;
using Chars = std::vector<std::string_view>;  // user-perceived characters

std::string join(const Chars& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < chars.size(); ++i) out.append(chars[i]);
  return out;
}

// Index of the first occurrence of `pattern` in `chars` at or after `from`, or npos.
std::size_t find(const Chars& chars, std::size_t from, std::initializer_list<std::string_view> pattern) {
  const std::size_t n = pattern.size();
  if (chars.size() < n) return std::string::npos;
  for (std::size_t i = from; i + n <= chars.size(); ++i) {
    std::size_t k = 0;
    for (std::string_view p : pattern) {
      if (chars[i + k] != p) break;
      ++k;
    }
    if (k == n) return i;
  }
  return std::string::npos;
}

bool isWhiteSpaceChar(std::string_view ch) {
  std::u32string cps = text::toCodePoints(ch);
  return !cps.empty() && text::isWhiteSpace(cps.front());
}

// The first white-space-separated word of `tagText` and what follows its first white space,
// by grapheme clusters (a cluster is white space when its first code point is).
std::pair<std::string_view, std::optional<std::string_view>> splitFirstWord(std::string_view tagText) {
  Chars chars = text::graphemes(tagText);
  std::size_t i = 0;
  while (i < chars.size() && isWhiteSpaceChar(chars[i])) ++i;
  const std::size_t wordBegin = i;
  while (i < chars.size() && !isWhiteSpaceChar(chars[i])) ++i;
  auto offsetOf = [&](std::size_t index) {
    return index < chars.size() ? static_cast<std::size_t>(chars[index].data() - tagText.data()) : tagText.size();
  };
  std::string_view word = tagText.substr(offsetOf(wordBegin), offsetOf(i) - offsetOf(wordBegin));
  if (i >= chars.size()) return {word, std::nullopt};
  return {word, tagText.substr(offsetOf(i + 1))};  // after the first white space
}

// Reads a line cluster by cluster.
class GraphemeInlineParser {
 public:
  GraphemeInlineParser(std::string_view line, RunBuilder& out)
      : chars_(text::graphemes(line)), nextClose_(chars_.size() + 1), out_(out) {
    out_.begin(0);
    // nextClose_[i]: the first "]" at or after i (npos when none), so that a line full of
    // unmatched "[" stays linear.
    nextClose_[chars_.size()] = std::string::npos;
    for (std::size_t k = chars_.size(); k > 0; --k) {
      nextClose_[k - 1] = chars_[k - 1] == "]" ? k - 1 : nextClose_[k];
    }
  }

  std::vector<DSLRun> run() {
    std::size_t i = 0;
    const std::size_t n = chars_.size();
    while (i < n) {
      std::string_view ch = chars_[i];
      if (ch == "\\" && i + 1 < n && (chars_[i + 1] == "[" || chars_[i + 1] == "]" || chars_[i + 1] == "\\")) {
        out_.appendText(chars_[i + 1]);
        i += 2;
      } else if (ch == "<" && i + 1 < n && chars_[i + 1] == "<") {
        std::size_t end = find(chars_, i + 2, {">", ">"});
        out_.crossReference(join(chars_, i + 2, end == std::string::npos ? n : end));
        i = end == std::string::npos ? n : end + 2;
      } else if (ch == "[" && nextClose_[i + 1] != std::string::npos) {
        const std::size_t close = nextClose_[i + 1];
        std::string tagText = join(chars_, i + 1, close);
        i = close + 1;
        if (tagText == "s") {
          std::size_t end = find(chars_, i, {"[", "/", "s", "]"});
          out_.media(join(chars_, i, end == std::string::npos ? n : end));
          i = end == std::string::npos ? n : end + 4;
        } else if (!tagText.empty() && tagText.front() == '/') {
          out_.closeTag(lowerCased(std::string_view(tagText).substr(1)));
        } else {
          auto [word, rest] = splitFirstWord(tagText);
          out_.openTag(word, rest);
        }
      } else {
        out_.appendText(ch);
        ++i;
      }
    }
    return out_.finish();
  }

 private:
  Chars chars_;
  std::vector<std::size_t> nextClose_;
  RunBuilder& out_;
};

// A decimal integer with an optional sign and nothing else; nothing on overflow.
std::optional<int> readIndent(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Comments removed from valid UTF-8 `text`, appended to `out`.
void appendWithoutComments(std::string_view text, std::string& out) {
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t copied = 0;  // text[copied, …) is not yet in `out`
  std::size_t from = 0;    // where to look for the next "{{"
  while (from < text.size()) {
    const std::size_t open = text.find("{{", from);
    if (open == npos) break;
    const std::size_t close = text.find('}', open + 2);
    if (close == npos) break;  // no comment can end from here on
    if (close + 1 < text.size() && text[close + 1] == '}') {
      out.append(text.substr(copied, open - copied));
      copied = close + 2;
      from = copied;
    } else {
      // Every "{{" before `close` meets this same lone "}" first.
      from = close + 1;
    }
  }
  out.append(text.substr(copied));
}

bool isValidUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    int32_t k = 0;
    const auto rest = static_cast<int32_t>(std::min<std::size_t>(n - i, 4));
    UChar32 c;
    U8_NEXT(s + i, k, rest, c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(k);
  }
  return true;
}

// The indent of a leading "[mN]" and the rest of the line after it, or 0 and the whole line.
// `chars` are the line's grapheme clusters, or nothing for a plain line (read as bytes).
std::pair<int, std::string_view> splitIndent(std::string_view line, const Chars* chars) {
  if (chars == nullptr) {
    if (line.size() >= 2 && line[0] == '[' && line[1] == 'm') {
      const std::size_t close = line.find(']');
      if (close != std::string_view::npos) {
        if (std::optional<int> value = readIndent(line.substr(2, close - 2))) return {*value, line.substr(close + 1)};
      }
    }
    return {0, line};
  }
  const Chars& c = *chars;
  if (c.size() >= 2 && c[0] == "[" && c[1] == "m") {
    std::size_t close = find(c, 0, {"]"});
    if (close != std::string::npos) {
      if (std::optional<int> value = readIndent(join(c, 2, close))) {
        const std::size_t after = static_cast<std::size_t>(c[close].data() - line.data()) + c[close].size();
        return {*value, line.substr(after)};
      }
    }
  }
  return {0, line};
}

// One line; `scratch` and `out` are reused between lines.
std::pair<int, std::vector<DSLRun>> parseOneLine(std::string_view line, std::string& scratch, RunBuilder& out,
                                                 bool byGraphemes) {
  const bool plain = !byGraphemes && internal::isPlainLine(line);
  Chars chars;
  if (!plain) chars = text::graphemes(line);
  auto [indent, rest] = splitIndent(line, plain ? nullptr : &chars);
  std::string_view inlineText = rest;
  if (rest.find("{{") != std::string_view::npos || (!plain && !isValidUtf8(rest))) {
    scratch = internal::removeComments(rest);
    inlineText = scratch;
  }
  if (plain) return {indent, internal::parsePlainInline(inlineText, out)};
  return {indent, GraphemeInlineParser(inlineText, out).run()};
}

// Lines end at line feeds that are characters of their own. A line feed is one unless it follows
// a carriage return (the CR LF pair is one character), so the plain reading looks for '\n' bytes;
// the reference reading splits the whole body into clusters.
std::vector<DSLParagraph> parseBody(std::string_view body, bool byGraphemes) {
  std::vector<DSLParagraph> paragraphs;
  std::string scratch;
  RunBuilder builder;
  // A line that begins and ends with ASCII characters other than white space is trimmed already.
  auto trimmed = [](std::string_view line) {
    auto solid = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x80; };
    return !line.empty() && solid(line.front()) && solid(line.back()) ? line : text::trim(line);
  };
  auto takeLine = [&](std::string_view line) {
    line = trimmed(line);
    if (line.empty()) return;
    auto [indent, runs] = parseOneLine(line, scratch, builder, byGraphemes);
    paragraphs.emplace_back(indent, std::move(runs));
  };
  std::size_t lineBegin = 0;
  if (byGraphemes) {
    for (std::string_view ch : text::graphemes(body)) {
      if (ch != "\n") continue;
      const auto at = static_cast<std::size_t>(ch.data() - body.data());
      takeLine(body.substr(lineBegin, at - lineBegin));
      lineBegin = at + 1;
    }
  } else {
    for (std::size_t at = body.find('\n'); at != std::string_view::npos; at = body.find('\n', at + 1)) {
      if (at > 0 && body[at - 1] == '\r') continue;
      takeLine(body.substr(lineBegin, at - lineBegin));
      lineBegin = at + 1;
    }
  }
  takeLine(body.substr(lineBegin));
  return paragraphs;
}

}  // namespace

namespace internal {

std::string removeComments(std::string_view text) {
  std::string out;
  if (isValidUtf8(text)) {
    appendWithoutComments(text, out);
  } else {
    appendWithoutComments(text::fromCodePoints(text::toCodePoints(text)), out);
  }
  return out;
}

std::vector<DSLParagraph> parseWithGraphemes(std::string_view body) { return parseBody(body, true); }

}  // namespace internal

std::optional<DSLRun::Styles> styleForTag(std::string_view tagText) {
  return styleForLowerCaseWord(lowerCased(splitFirstWord(tagText).first));
}

std::vector<DSLRun> parseInline(std::string_view text) {
  RunBuilder builder;
  if (internal::isPlainLine(text)) return internal::parsePlainInline(text, builder);
  return GraphemeInlineParser(text, builder).run();
}

std::pair<int, std::vector<DSLRun>> parseLine(std::string_view line) {
  std::string scratch;
  RunBuilder builder;
  return parseOneLine(line, scratch, builder, false);
}

std::vector<DSLParagraph> parse(std::string_view body) { return parseBody(body, false); }

}  // namespace DSLMarkupParser
}  // namespace tarnwick::dict
