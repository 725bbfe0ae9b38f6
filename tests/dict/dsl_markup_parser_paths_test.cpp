// The byte-by-byte reading of plain lines must give exactly what the grapheme-cluster reading
// gives: checked on every card of Debian's WordNet DSL and on random markup soup.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dict/dsl_markup_parser.h"
#include "dict/dsl_markup_parser_internal.h"
#include "dict/dsl_markup_runs.h"
#include "text/unicode.h"
#include "run_tool.h"
#include "text/regex.h"
#include "installed.h"

namespace tarnwick::dict {
namespace {

namespace internal = DSLMarkupParser::internal;

const char* kWordNetDSL = "/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz";

// Card bodies of a DSL text: the indented lines after each headword, indentation removed,
// joined by '\n'.
std::vector<std::string> cardBodies(const std::string& text) {
  std::vector<std::string> bodies;
  bool inBody = false;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      const std::size_t indent = line.find_first_not_of(" \t");
      line.remove_prefix(indent == std::string_view::npos ? line.size() : indent);
      if (!inBody) bodies.emplace_back();
      std::string& body = bodies.back();
      if (inBody) body.push_back('\n');
      body.append(line);
      inBody = true;
    } else {
      inBody = false;
    }
  }
  return bodies;
}

TEST(DSLMarkupParserPaths, AgreeOnEveryWordNetCard) {
  if (!std::filesystem::exists(kWordNetDSL) || !testing::haveTool("gzip")) {
    TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet or gzip not installed");
  }
  const testing::ToolResult unpacked = testing::runTool({"gzip", "-dc", kWordNetDSL});
  ASSERT_EQ(unpacked.exitCode, 0);
  const std::vector<std::string> bodies = cardBodies(unpacked.output);
  ASSERT_GT(bodies.size(), 140000u);

  std::size_t plainLines = 0, otherLines = 0, mismatches = 0;
  for (const std::string& body : bodies) {
    for (std::size_t b = 0, e; b <= body.size(); b = e + 1) {
      e = std::min(body.find('\n', b), body.size());
      (internal::isPlainLine(std::string_view(body).substr(b, e - b)) ? plainLines : otherLines)++;
    }
    if (DSLMarkupParser::parse(body) != internal::parseWithGraphemes(body)) {
      ADD_FAILURE() << "paths differ on:\n" << body;
      if (++mismatches == 5) break;
    }
  }
  // The comparison means something only if the byte path carries nearly all lines.
  EXPECT_GT(plainLines, 100 * otherLines);
}

// Fragments that matter to markup or to cluster boundaries: markup characters, combining marks,
// a joiner, a spacing mark, a prepended character, CR, white space outside ASCII, invalid bytes.
const std::vector<std::string> kFragments = {
    "[", "]", "\\", "<", ">", "{", "}", "/", "s", "m", "c", "b", "trn", "I", " ", "\t", "\n", "\r", "\r\n",
    "1", "-", "+", ".png", ".WAV", "[s]", "[/s]", "<<", ">>", "{{", "}}", "[m2]", "[c red]", "[/c]", "x",
    "\xC3\xA9",              // é
    "\xCC\x81",              // combining acute
    "\xE2\x80\x8D",          // zero-width joiner
    "\xE0\xA4\x83",          // Devanagari visarga, a spacing mark
    "\xD8\x80",              // Arabic number sign, prepended
    "\xC2\xA0",              // no-break space
    "\xE3\x80\x80",          // ideographic space
    "\xC2\x85",              // next line
    "\xE2\x80\xA2",          // bullet
    "\xF0\x9F\x87\xA9",      // regional indicator D
    "\xEA\xB0\x81",          // Hangul syllable
    "\xFF", "\xC3", "\xE2\x82",  // invalid
};

std::string randomMarkup(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> count(0, 24), fragment(0, kFragments.size() - 1);
  std::string out;
  for (std::size_t n = count(random); n > 0; --n) out += kFragments[fragment(random)];
  return out;
}


// The cluster reading as it was first written, over a list of every cluster of the line: the
// reference for the reading that walks the clusters as they are found.
namespace reference {

using Chars = std::vector<std::string_view>;

std::string join(const Chars& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to && i < chars.size(); ++i) out.append(chars[i]);
  return out;
}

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
  return {word, tagText.substr(offsetOf(i + 1))};
}

std::vector<DSLRun> parseInline(std::string_view line) {
  internal::RunBuilder out;
  const Chars chars = text::graphemes(line);
  const std::size_t n = chars.size();
  std::vector<std::size_t> nextClose(n + 1, std::string::npos);
  for (std::size_t k = n; k > 0; --k) nextClose[k - 1] = chars[k - 1] == "]" ? k - 1 : nextClose[k];
  out.begin(0);
  std::size_t i = 0;
  while (i < n) {
    std::string_view ch = chars[i];
    if (ch == "\\" && i + 1 < n && (chars[i + 1] == "[" || chars[i + 1] == "]" || chars[i + 1] == "\\")) {
      out.appendText(chars[i + 1]);
      i += 2;
    } else if (ch == "<" && i + 1 < n && chars[i + 1] == "<") {
      std::size_t end = find(chars, i + 2, {">", ">"});
      out.crossReference(join(chars, i + 2, end == std::string::npos ? n : end));
      i = end == std::string::npos ? n : end + 2;
    } else if (ch == "[" && nextClose[i + 1] != std::string::npos) {
      const std::size_t close = nextClose[i + 1];
      std::string tagText = join(chars, i + 1, close);
      i = close + 1;
      if (tagText == "s") {
        std::size_t end = find(chars, i, {"[", "/", "s", "]"});
        out.media(join(chars, i, end == std::string::npos ? n : end));
        i = end == std::string::npos ? n : end + 4;
      } else if (!tagText.empty() && tagText.front() == '/') {
        out.closeTag(internal::lowerCased(std::string_view(tagText).substr(1)));
      } else {
        auto [word, rest] = splitFirstWord(tagText);
        out.openTag(word, rest);
      }
    } else {
      out.appendText(ch);
      ++i;
    }
  }
  return out.finish();
}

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

// A line that is not plain: its indent, comments removed, then the cluster reading.
std::pair<int, std::vector<DSLRun>> parseLine(std::string_view line) {
  const Chars c = text::graphemes(line);
  int indent = 0;
  std::string_view rest = line;
  if (c.size() >= 2 && c[0] == "[" && c[1] == "m") {
    const std::size_t close = find(c, 0, {"]"});
    if (close != std::string::npos) {
      if (std::optional<int> value = readIndent(join(c, 2, close))) {
        indent = *value;
        rest = line.substr(static_cast<std::size_t>(c[close].data() - line.data()) + c[close].size());
      }
    }
  }
  return {indent, parseInline(internal::removeComments(rest))};
}

}  // namespace reference

// Lines that are not plain (a combining mark or another joining character next to markup)
// are read cluster by cluster as the clusters are found; the result must be the list reading's.
TEST(DSLMarkupParserPaths, WalkedClustersReadLikeTheClusterList) {
  std::mt19937 random(1214);
  std::size_t checked = 0;
  for (int round = 0; round < 40000; ++round) {
    const std::string line = randomMarkup(random) + "\xCC\x81" + randomMarkup(random);
    if (internal::isPlainLine(line)) continue;
    ++checked;
    ASSERT_EQ(DSLMarkupParser::parseInline(line), reference::parseInline(line)) << "line: " << line;
    const std::string indented = (round % 2 == 0 ? "[m" : "[m\xCC\x81") + std::to_string(round % 7) + "]" + line;
    ASSERT_EQ(DSLMarkupParser::parseLine(indented), reference::parseLine(indented)) << "line: " << indented;
  }
  EXPECT_GT(checked, 30000u);
}

TEST(DSLMarkupParserPaths, AgreeOnRandomMarkup) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 40000; ++round) {
    const std::string body = randomMarkup(random);
    ASSERT_EQ(DSLMarkupParser::parse(body), internal::parseWithGraphemes(body)) << "body: " << body;
  }
}

TEST(DSLMarkupParserPaths, CommentScannerMatchesTheRegularExpression) {
  const text::Regex comment("\\{\\{[^}]*\\}\\}");
  const std::vector<std::string> fragments = {"{", "}", "{{", "}}", "a", "\n", "\xC3\xA9", "\xCC\x81", "\xFF", "\xE2\x82"};
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> count(0, 16), fragment(0, fragments.size() - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (std::size_t n = count(random); n > 0; --n) s += fragments[fragment(random)];
    ASSERT_EQ(internal::removeComments(s), comment.replaceAll(s, "")) << s;
  }
}

TEST(DSLMarkupParserPaths, UnclosedCommentsStayLinearOnEitherPath) {
  // Many "{{" without "}}": a regular expression tried at every start is quadratic here.
  // The combining mark sends the second line through the grapheme reading.
  const std::string braces(400000, '{');
  const std::string body = braces + "}x\n\xCC\x81" + braces + "}x";
  const std::vector<DSLParagraph> result = DSLMarkupParser::parse(body);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].runs.at(0).text, braces + "}x");
  EXPECT_EQ(result[1].runs.at(0).text, "\xCC\x81" + braces + "}x");
}

}  // namespace
}  // namespace tarnwick::dict
