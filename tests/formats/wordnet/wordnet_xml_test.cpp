/*
 * Checks the XML reader on small documents built in memory, on fixture files and on large gzip
 * files made on the spot. Most tests join a lexicon start tag and a body with document and pass
 * the text to parse, directly or through errorOf, which gives the WordNetError or nothing when the
 * text was read. Tests that need a real file call WordNetXML::read and catch the exceptions
 * themselves.
 */
#include "formats/wordnet/wordnet_xml.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/gzip.h"
#include "files.h"
#include "formats/wordnet/wordnet_content.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/decode.h"

namespace tarnwick::wordnet {
namespace {

// Writes the Lexicon end tag but not its start tag, so the lexicon argument must leave exactly one
// Lexicon element open. The secondLexicon case relies on this: its body closes the first element
// and opens another, which the fixed ending then closes.
std::string document(const std::string& lexicon, const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<LexicalResource>" + lexicon + body + "</Lexicon></LexicalResource>";
}

const std::string kLexicon = "<Lexicon id=\"t\" label=\"Test\" version=\"2024\" language=\"en\">";
// One entry and the synset its sense points to, enough for a document to be read. Most refusal
// cases add a single fault to it, so that the fault alone explains the error.
const std::string kDog =
    "<LexicalEntry id=\"e\"><Lemma writtenForm=\"dog\" partOfSpeech=\"n\"/><Sense id=\"s\" synset=\"t-1\"/></LexicalEntry>"
    "<Synset id=\"t-1\"><Definition>a canid</Definition></Synset>";

WordNetContent parse(const std::string& xml) { return WordNetXML::parse(text::asBytes(xml)); }

std::optional<WordNetError> errorOf(const std::string& xml) {
  try {
    parse(xml);
    return std::nullopt;
  } catch (const WordNetException& e) {
    return e.error();
  }
}

TEST(WordNetXML, ReadsEntriesAndSynsets) {
  const WordNetContent c = parse(document(
      kLexicon,
      "<LexicalEntry id=\"a\"><Form writtenForm=\"lost\"/><Lemma writtenForm=\"run\" partOfSpeech=\"v\"/>"
      "<Form writtenForm=\"ran\"/><Form writtenForm=\"" + std::string(513, 'x') + "\"/><Form writtenForm=\"-\"/>"
      "<Sense id=\"s1\" synset=\"t-2\"><Example>a sense example is ignored</Example></Sense><Sense id=\"s2\"/></LexicalEntry>"
      "<LexicalEntry id=\"b\"><Lemma writtenForm=\"orphan\" partOfSpeech=\"n\"/></LexicalEntry>"
      "<Synset id=\"t-2\"><ILIDefinition>ignored</ILIDefinition><Definition>  move fast </Definition>"
      "<Definition> \n </Definition><Example>he <i>ran</i> <![CDATA[a & b]]></Example></Synset>"
      "<Synset id=\"t-3\"><ILIDefinition>no text of its own</ILIDefinition></Synset>"));
  EXPECT_EQ(c.title, "Test 2024");
  EXPECT_EQ(c.language, "en");
  ASSERT_EQ(c.entries.size(), 1u);  // the entry without a sense is dropped
  // The form before the lemma is not kept, nor is the one of 513 bytes, while a bare hyphen is a
  // valid form. The sense without a synset attribute adds nothing to the senses.
  EXPECT_EQ(c.entries[0], (WordNetEntry{{"run", "ran", "-"}, "v", {"t-2"}}));
  ASSERT_EQ(c.groups.size(), 1u);  // the synset without text is dropped
  // Text keeps its outer spaces, but a definition of white space alone is dropped. The example is
  // joined across the nested element and the CDATA section.
  EXPECT_EQ(c.groups.at("t-2"), (WordNetGroup{{"  move fast "}, {"he ran a & b"}}));
}

TEST(WordNetXML, RefusesWhatItCannotRead) {
  struct Case {
    const char* name;
    std::string xml;
    WordNetError error;
  };
  // The same 513 bytes that merely drop a Form make the whole document fail when they stand in the
  // Lemma.
  const std::string longLemma = "<LexicalEntry id=\"x\"><Lemma writtenForm=\"" + std::string(513, 'x') +
                                "\" partOfSpeech=\"n\"/><Sense id=\"s\" synset=\"t-1\"/></LexicalEntry>";
  // The lemma that folds to nothing is a lone combining accent. A repeated synset identifier is
  // refused even when the second element is empty. In the last case the 65,537 bytes come before
  // the stray bracket, so the budget error must be raised while parsing, before the parser reaches
  // the malformed end.
  const Case cases[] = {
      {"malformed", document(kLexicon, kDog + "<Synset>"), WordNetError::invalidXML},
      {"wrongRoot", "<Resource><Lexicon label=\"x\">" + kDog + "</Lexicon></Resource>", WordNetError::invalidXML},
      {"secondLexicon", document(kLexicon, kDog + "</Lexicon>" + kLexicon), WordNetError::invalidXML},
      {"lemmaTooLong", document(kLexicon, kDog + longLemma), WordNetError::invalidXML},
      {"lemmaFoldsToNothing",
       document(kLexicon, kDog + "<LexicalEntry id=\"x\"><Lemma writtenForm=\"\xCC\x81\" partOfSpeech=\"n\"/></LexicalEntry>"),
       WordNetError::invalidXML},
      {"synsetWithoutId", document(kLexicon, kDog + "<Synset><Definition>x</Definition></Synset>"), WordNetError::invalidXML},
      {"repeatedSynset", document(kLexicon, kDog + "<Synset id=\"t-1\"/>"), WordNetError::invalidXML},
      {"noLabel", document("<Lexicon id=\"t\" language=\"en\">", kDog), WordNetError::invalidXML},
      {"noEntry", document(kLexicon, "<Synset id=\"t-1\"><Definition>x</Definition></Synset>"), WordNetError::invalidXML},
      {"budgetBeatsMalformed",
       document(kLexicon, "<Synset id=\"t-1\"><Definition>" + std::string(65'537, 'a') + "</Definition></Synset><"),
       WordNetError::articleBudgetExceeded},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.xml), c.error) << c.name;

  // Exactly 64 KiB of text in one synset is accepted, and the count starts again per synset.
  const std::string full = "<Definition>" + std::string(65'000, 'a') + "</Definition><Example>" +
                           std::string(536, 'b') + "</Example>";
  // Definition and example share one count, 65,000 + 536 = 65,536 bytes, and two such synsets in a
  // row still pass.
  EXPECT_EQ(errorOf(document(kLexicon, kDog + "<Synset id=\"t-2\">" + full + "</Synset><Synset id=\"t-3\">" + full +
                                           "</Synset>")),
            std::nullopt);
}

// Without entity substitution libxml2 hands "&amp;" in an attribute over as "&#38;": written
// forms and synset identifiers must still read as written.
TEST(WordNetXML, EscapesInAttributesReadAsWritten) {
  const WordNetContent c = parse(document(
      kLexicon,
      "<LexicalEntry id=\"e\"><Lemma writtenForm=\"AT&amp;T &lt;&gt;&quot;&apos;&#233;&#x41; &amp;#38;\" "
      "partOfSpeech=\"n\"/><Form writtenForm=\"a&amp;&amp;b\"/><Sense id=\"s\" synset=\"t&amp;1\"/></LexicalEntry>"
      "<Synset id=\"t&amp;1\"><Definition>x &amp; y</Definition></Synset>"));
  ASSERT_EQ(c.entries.size(), 1u);
  // The escaped ampersand before #38; must be decoded once only, leaving the five characters as
  // text. The literal is split before the A because a hex escape takes in every hex digit that
  // follows, and A is one.
  EXPECT_EQ(c.entries[0].words, (std::vector<std::string>{"AT&T <>\"'\xC3\xA9" "A &#38;", "a&&b"}));
  // The sense and the synset must decode the identifier alike, or the two would no longer join.
  EXPECT_EQ(c.entries[0].senses, std::vector<std::string>{"t&1"});
  ASSERT_EQ(c.groups.count("t&1"), 1u);
  EXPECT_EQ(c.groups.at("t&1").definitions, std::vector<std::string>{"x & y"});
}

TEST(WordNetXML, RefusesHostileFixtures) {
  struct Case {
    const char* file;
    WordNetError error;
  };
  for (const Case& c : {Case{"wordnet/entity-declaration.xml", WordNetError::invalidXML},
                        Case{"wordnet/external-entity.xml", WordNetError::invalidXML},
                        Case{"wordnet/too-deep.xml", WordNetError::invalidXML},
                        Case{"wordnet/oversized-synset.xml.gz", WordNetError::articleBudgetExceeded}}) {
    try {
      // This takes a path, not text, so errorOf cannot serve here. The last fixture is compressed
      // and goes in as it is, since read inflates by itself.
      WordNetXML::read(testing::fixture(c.file));
      ADD_FAILURE() << c.file << " was read";
    } catch (const WordNetException& e) {
      EXPECT_EQ(e.error(), c.error) << c.file;
    }
  }
}

TEST(WordNetXML, InputLimitsAndCancellation) {
  const testing::TempDir dir;
  // A gzip member that inflates past 256 MiB of zeros: at gzip -9 (about 1,030 times smaller) far
  // past what its compressed bytes can plausibly hold, refused as a decompression bomb within its
  // first megabytes; at gzip -1 (about 230 times, under the line that lets honest texts through)
  // refused at the input's 256 MiB cap as too large, never held either way.
  {
    // 270,000,000 bytes are just over the cap of 268,435,456. The inner block frees this buffer
    // before gzip runs and the reader starts.
    std::vector<std::uint8_t> zeros(270'000'000, 0);
    testing::writeBytes(dir / "big.xml", zeros);
  }
  for (const char* level : {"-9", "-1"}) {
    SCOPED_TRACE(level);
    const auto packed = dir / (std::string("big") + level + ".xml.gz");
    // With -c gzip writes to its output, which goes to the packed file, and leaves big.xml in
    // place for the second level.
    ASSERT_EQ(testing::runTool({"gzip", level, "-c", (dir / "big.xml").string()}, std::nullopt, {}, packed).exitCode, 0);
    try {
      WordNetXML::read(packed);
      ADD_FAILURE();
    } catch (const WordNetException& e) {
      // Each handler checks the level, so a file refused for the other reason fails the test even
      // though it was refused.
      EXPECT_EQ(std::string_view(level), "-1");
      EXPECT_EQ(e.error(), WordNetError::inputTooLarge);
      EXPECT_EQ(e.category(), base::ErrorCategory::tooLarge);
    } catch (const codec::GzipException& e) {
      EXPECT_EQ(std::string_view(level), "-9");
      EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
      EXPECT_NE(std::string(e.what()).find("decompression bomb"), std::string::npos) << e.what();
    }
  }
  std::stop_source stop;
  stop.request_stop();
  // The stop is requested before parsing starts and the document is a readable one, so only the
  // token can end the call.
  EXPECT_THROW(WordNetXML::parse(text::asBytes(document(kLexicon, kDog)), stop.get_token()), OperationCancelled);
}

// Every cut of a document fails with invalidXML or reads; nothing else escapes.
TEST(WordNetXML, TruncatedDocumentsFailCleanly) {
  const std::string xml = document(kLexicon, kDog + "<Synset id=\"t-2\"><Example><![CDATA[x]]></Example></Synset>");
  for (std::size_t n = 0; n < xml.size(); ++n) {
    // The document ends with its last bracket and no line break, so even the longest cut is
    // malformed. A line break after the root element would make that cut readable and break this
    // loop. The empty text, at n = 0, must give the same error.
    EXPECT_EQ(errorOf(xml.substr(0, n)), WordNetError::invalidXML) << n;
  }
  EXPECT_EQ(errorOf(xml), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::wordnet
