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

constexpr std::size_t npos = std::string_view::npos;

bool isWhiteSpaceChar(std::string_view ch) {
  std::u32string cps = text::toCodePoints(ch);
  return !cps.empty() && text::isWhiteSpace(cps.front());
}

// Offset of `part` (a view into `whole`) in `whole`.
std::size_t offsetIn(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

// The first white-space-separated word of `tagText` and what follows its first white space,
// by grapheme clusters (a cluster is white space when its first code point is).
std::pair<std::string_view, std::optional<std::string_view>> splitFirstWord(std::string_view tagText) {
  std::size_t wordBegin = npos;
  std::size_t wordEnd = tagText.size();
  std::size_t afterSpace = npos;
  text::forEachGrapheme(tagText, [&](std::string_view ch) {
    const bool space = isWhiteSpaceChar(ch);
    if (wordBegin == npos) {
      if (!space) wordBegin = offsetIn(tagText, ch);
      return true;
    }
    if (!space) return true;
    wordEnd = offsetIn(tagText, ch);
    afterSpace = wordEnd + ch.size();
    return false;
  });
  if (wordBegin == npos) return {tagText.substr(tagText.size()), std::nullopt};
  const std::string_view word = tagText.substr(wordBegin, wordEnd - wordBegin);
  if (afterSpace == npos) return {word, std::nullopt};
  return {word, tagText.substr(afterSpace)};
}

// The offset of the last cluster of `line` that is "]" alone, or npos. (The whole line is
// walked: a mark after the last "]" byte would join it.)
std::size_t lastCloseCluster(std::string_view line) {
  if (line.find(']') == npos) return npos;
  std::size_t last = npos;
  text::forEachGrapheme(line, [&](std::string_view ch) {
    if (ch == "]") last = offsetIn(line, ch);
    return true;
  });
  return last;
}

// Reads a line cluster by cluster as the clusters are found, never holding a list of them: a
// small state machine whose states stand for the markup begun but not yet complete. Each state
// is what the reference reading (look ahead for the pattern, in clusters) decides once the
// clusters it looks at have arrived, so the result is the same; memory does not grow with the
// line.
class GraphemeInlineParser {
 public:
  GraphemeInlineParser(std::string_view line, RunBuilder& out)
      : line_(line), lastClose_(lastCloseCluster(line)), out_(out) {
    out_.begin(0);
  }

  std::vector<DSLRun> run() {
    text::forEachGrapheme(line_, [this](std::string_view ch) {
      take(ch);
      return true;
    });
    end();
    return out_.finish();
  }

 private:
  enum class State {
    text,       // ordinary text
    backslash,  // after "\\": an escape when "[", "]" or "\\" follows
    less,       // after "<": a reference when "<" follows
    reference,  // inside "<<", looking for ">>"
    tag,        // inside "[", up to the first "]" (one is known to follow)
    media,      // after "[s]", looking for "[/s]"
  };

  void take(std::string_view ch) {
    const std::size_t at = offsetIn(line_, ch);
    const std::size_t after = at + ch.size();
    switch (state_) {
      case State::text:
        if (ch == "\\") {
          state_ = State::backslash;
          held_ = ch;
        } else if (ch == "<") {
          state_ = State::less;
          held_ = ch;
        } else if (ch == "[" && lastClose_ != npos && lastClose_ >= after) {
          state_ = State::tag;
          start_ = after;
        } else {
          out_.appendText(ch);
        }
        return;
      case State::backslash:
        state_ = State::text;
        if (ch == "[" || ch == "]" || ch == "\\") {
          out_.appendText(ch);
          return;
        }
        out_.appendText(held_);
        take(ch);
        return;
      case State::less:
        state_ = State::text;
        if (ch == "<") {
          state_ = State::reference;
          start_ = after;
          matched_ = 0;
          return;
        }
        out_.appendText(held_);
        take(ch);
        return;
      case State::reference:
        if (ch != ">") {
          matched_ = 0;
        } else if (matched_ == 0) {
          matched_ = 1;
          matchStart_ = at;
        } else {
          out_.crossReference(line_.substr(start_, matchStart_ - start_));
          state_ = State::text;
        }
        return;
      case State::tag:
        if (ch == "]") closeTag(line_.substr(start_, at - start_), after);
        return;
      case State::media: {
        static constexpr std::string_view kEnd[] = {"[", "/", "s", "]"};
        if (ch == kEnd[matched_]) {
          if (matched_ == 0) matchStart_ = at;
          if (++matched_ == 4) {
            out_.media(line_.substr(start_, matchStart_ - start_));
            state_ = State::text;
          }
        } else if (ch == kEnd[0]) {
          matched_ = 1;
          matchStart_ = at;
        } else {
          matched_ = 0;
        }
        return;
      }
    }
  }

  // A tag's text is complete; the line goes on at `after`.
  void closeTag(std::string_view tagText, std::size_t after) {
    state_ = State::text;
    if (tagText == "s") {
      state_ = State::media;
      start_ = after;
      matched_ = 0;
    } else if (!tagText.empty() && tagText.front() == '/') {
      out_.closeTag(lowerCased(tagText.substr(1)));
    } else {
      auto [word, rest] = splitFirstWord(tagText);
      out_.openTag(word, rest);
    }
  }

  // The line ended: markup begun and not complete ends with it.
  void end() {
    switch (state_) {
      case State::text:
      case State::tag:  // cannot happen: a "]" was known to follow
        break;
      case State::backslash:
      case State::less: out_.appendText(held_); break;
      case State::reference: out_.crossReference(line_.substr(start_)); break;
      case State::media: out_.media(line_.substr(start_)); break;
    }
    state_ = State::text;
  }

  std::string_view line_;
  std::size_t lastClose_;
  RunBuilder& out_;
  State state_ = State::text;
  std::string_view held_;       // the "\\" or "<" of the backslash and less states
  std::size_t start_ = 0;       // where a reference's, a tag's or a media name's text begins
  std::size_t matched_ = 0;     // clusters of ">>" or "[/s]" matched so far
  std::size_t matchStart_ = 0;  // where that match began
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
// A plain line is read as bytes; any other by grapheme clusters.
std::pair<int, std::string_view> splitIndent(std::string_view line, bool plain) {
  if (line.size() < 2 || line[0] != '[' || line[1] != 'm') return {0, line};
  if (plain) {
    const std::size_t close = line.find(']');
    if (close != std::string_view::npos) {
      if (std::optional<int> value = readIndent(line.substr(2, close - 2))) return {*value, line.substr(close + 1)};
    }
    return {0, line};
  }
  // "[" and "m" as clusters of their own, then the first "]" cluster.
  std::size_t index = 0, digitsBegin = 0, close = npos, after = 0;
  bool shape = true;
  text::forEachGrapheme(line, [&](std::string_view ch) {
    const std::size_t i = index++;
    if (i == 0 || i == 1) {
      shape = ch == (i == 0 ? "[" : "m");
      digitsBegin = offsetIn(line, ch) + ch.size();
      return shape;
    }
    if (ch != "]") return true;
    close = offsetIn(line, ch);
    after = close + ch.size();
    return false;
  });
  if (!shape || close == npos) return {0, line};
  if (std::optional<int> value = readIndent(line.substr(digitsBegin, close - digitsBegin))) {
    return {*value, line.substr(after)};
  }
  return {0, line};
}

// One line; `scratch` and `out` are reused between lines.
std::pair<int, std::vector<DSLRun>> parseOneLine(std::string_view line, std::string& scratch, RunBuilder& out,
                                                 bool byGraphemes) {
  const bool plain = !byGraphemes && internal::isPlainLine(line);
  auto [indent, rest] = splitIndent(line, plain);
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
    text::forEachGrapheme(body, [&](std::string_view ch) {
      if (ch != "\n") return true;
      const std::size_t at = offsetIn(body, ch);
      takeLine(body.substr(lineBegin, at - lineBegin));
      lineBegin = at + 1;
      return true;
    });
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
