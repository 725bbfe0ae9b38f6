// The byte-by-byte reading of plain lines must give exactly what the grapheme-cluster reading
// gives: checked on every card of Debian's WordNet DSL and on random markup soup.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dict/dsl_markup_parser.h"
#include "dict/dsl_markup_parser_internal.h"
#include "run_tool.h"
#include "text/regex.h"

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
    GTEST_SKIP() << "goldendict-wordnet or gzip not installed";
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
