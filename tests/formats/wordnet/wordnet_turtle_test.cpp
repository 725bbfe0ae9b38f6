/*
 * Checks the Turtle reader from its smallest pieces up: single tokens and literals first, then a
 * whole text joined into entries and glosses, then the size limits. Whole texts go through parse
 * in memory, and errorOf turns a WordNetException into a value, so one comparison covers both
 * acceptance and a given refusal. An exception of another type passes through errorOf and fails
 * the test.
 */
#include "formats/wordnet/wordnet_turtle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "text/decode.h"

namespace tarnwick::wordnet {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace below, so it must stay outside it.
void PrintTo(const WordNetEntry& e, std::ostream* os) {
  *os << "{";
  for (const auto& w : e.words) *os << "'" << w << "' ";
  *os << "pos='" << e.partOfSpeech << "' senses:";
  for (const auto& s : e.senses) *os << " '" << s << "'";
  *os << "}";
}

namespace {

WordNetContent parse(const std::string& ttl, const char* name = "words.ttl") {
  return WordNetTurtle::parse(name, text::asBytes(ttl));
}

std::optional<WordNetError> errorOf(const std::string& ttl) {
  try {
    parse(ttl);
    return std::nullopt;
  } catch (const WordNetException& e) {
    return e.error();
  }
}

TEST(WordNetTurtle, Tokens) {
  // A token ends at white space or a comma, but a full stop glued to it stays. Angle brackets
  // carry it across a space only when the closing one is there.
  const std::pair<const char*, const char*> cases[] = {
      {"wnid:a, wnid:b ;", "wnid:a"}, {";", ""}, {".", ""}, {"wnid:a.", "wnid:a."},
      {"<http://x/y z> ;", "<http://x/y z>"}, {"<http://x/y z", "<http://x/y"}, {"", ""},
  };
  for (const auto& [piece, term] : cases) EXPECT_EQ(WordNetTurtle::token(piece), term) << piece;
}

TEST(WordNetTurtle, Literals) {
  EXPECT_EQ(WordNetTurtle::literal("\"dog\"@en ;"), "dog");
  EXPECT_EQ(WordNetTurtle::literal("\"say \\\"hi\\\" \\u00e9\"@en"), "say \"hi\" é");
  EXPECT_EQ(WordNetTurtle::literal("\"\"\"long\"\"\""), "");
  // The escaped apostrophe is no JSON escape, so the JSON parser's own exception comes out, not a
  // WordNetException.
  EXPECT_THROW(WordNetTurtle::literal("\"it\\'s\""), nlohmann::json::exception);
  for (const char* bad : {"", "dog", "\"open", "\"open\\\""}) {
    try {
      WordNetTurtle::literal(bad);
      ADD_FAILURE() << bad;
    } catch (const WordNetException& e) {
      EXPECT_EQ(e.error(), WordNetError::invalidExport) << bad;
    }
  }
}

TEST(WordNetTurtle, JoinsSubjectsInAnyOrder) {
  // Synset first, senses before their entry, a sense without a synsetLines, an entry without a form.
  const std::string ttl =
      "@prefix wn: <https://globalwordnet.github.io/schemas/wn#> .\n"
      "preamble: ignored\n"
      "wnid:c1 a ontolex:LexicalConcept ;\n"
      "    rdf:value \"outside a gloss\" ;\n"
      "    wn:definition [\n"
      "        wn:partOfSpeech wn:noun ;\n"
      "        rdf:value \"a canid\"@en\n"
      "    ] ;\n"
      "    wn:example [\n"
      "        rdf:value \"\"@en ;\n"
      "        rdf:value \"the dog barked\"@en\n"
      "    ] ;\n"
      "    wn:iliDefinition [\n"
      "        rdf:value \"not a gloss of ours\"@en\n"
      "    ] .\n"
      "wnid:s1 a ontolex:LexicalSense ;\n    ontolex:isLexicalizedSenseOf wnid:c1 .\n"
      "<https://x/s2> a ontolex:LexicalSense .\n"
      "wnid:e1 a ontolex:LexicalEntry ;\n"
      "    ontolex:sense wnid:s0 ;\n"
      "    ontolex:sense wnid:s1, <https://x/s2>, wnid:s1 ;\n"
      "    wn:partOfSpeech wn:adjective_satellite ;\n"
      "    ontolex:canonicalForm wnid:f1 .\n"
      "wnid:e2 ontolex:canonicalForm wnid:missing .\n"
      "wnid:f1\tontolex:writtenRep \"ignored on the subject line\" .\n"
      "  ontolex:writtenRep \"dog\"@en .\r\n";
  const WordNetContent c = parse(ttl, "english-wordnet-2024.ttl.gz");
  EXPECT_EQ(c.title, "Open English Wordnet 2024");
  EXPECT_EQ(c.language, "en");
  ASSERT_EQ(c.entries.size(), 1u);
  // Of the four senses named, wnid:s0 is not described and the one in angle brackets has no
  // synset, so both drop out; wnid:s1 is named twice and its synset stays twice.
  EXPECT_EQ(c.entries[0], (WordNetEntry{{"dog"}, "s", {"wnid:c1", "wnid:c1"}}));
  ASSERT_EQ(c.groups.size(), 1u);
  EXPECT_EQ(c.groups.at("wnid:c1"), (WordNetGroup{{"a canid"}, {"the dog barked"}}));
}

TEST(WordNetTurtle, Limits) {
  const std::string synsetLines = "wnid:c1 a ontolex:LexicalConcept ;\n    wn:definition [\n";
  auto gloss = [](std::size_t n) { return "        rdf:value \"" + std::string(n, 'a') + "\"\n"; };
  EXPECT_EQ(errorOf(synsetLines + gloss(65'536)), std::nullopt);
  // The budget adds up all values of a synset: 65,000 + 537 = 65,537 bytes, one more than the
  // 65,536 accepted above.
  EXPECT_EQ(errorOf(synsetLines + gloss(65'000) + gloss(537)), WordNetError::articleBudgetExceeded);
  EXPECT_EQ(errorOf(synsetLines + gloss(1) + synsetLines + gloss(1)), WordNetError::invalidExport);  // synset twice

  const std::string longLine(262'145, 'x');
  EXPECT_EQ(errorOf(longLine.substr(1) + "\n"), std::nullopt);  // 262,144 bytes is read
  EXPECT_EQ(errorOf(longLine + "\n"), WordNetError::invalidExport);
  // This line has 262,160 bytes, yet a lime:entry line is exempt from the length limit.
  EXPECT_EQ(errorOf("    lime:entry " + longLine + "\n"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::wordnet
