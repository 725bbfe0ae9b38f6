/*
 * Checks how the text of an .ifo file becomes its fields: which line endings and spellings are
 * accepted, what a bad number leaves behind, and which first lines are refused. The parser works
 * on text alone, so no files are needed.
 */
#include "formats/stardict/stardict_info.h"

#include <gtest/gtest.h>

#include "formats/stardict/stardict_error.h"

namespace tarnwick::stardict {
namespace {

constexpr std::string_view kSig = "StarDict's dict ifo file\n";

// The path need not exist; it serves only to be named in the error.
StarDictInfo parse(std::string_view text) { return StarDictInfo::parse(text, "/d/x.ifo"); }

TEST(StarDictInfo, FieldsAndDefaults) {
  EXPECT_EQ(parse(kSig), StarDictInfo{});
  // Blank lines may come before the signature, and more text may follow it on its line. The first
  // "=" splits key from value, keys are case-sensitive (WordCount=7 leaves 12), and a repeated key
  // takes its last value.
  const StarDictInfo info = parse(
      "\n\nStarDict's dict ifo file, with words\r\n"
      "version=2.4.2\r\n"
      "bookname = English Words\r\n"
      "wordcount=+12\n"
      "synwordcount=-3\n"
      "idxfilesize=99\n"
      "idxoffsetbits=64\n"
      "sametypesequence=tm\n"
      "description=a=b\n"
      "WordCount=7\n"
      "bookname-without-equals\n"
      "\tdescription\t=x=y\xE2\x80\xA8"  // LINE SEPARATOR ends this line too
      "\xC2\x85"
      "version=3.0.0\x0B");
  EXPECT_EQ(info.version, "3.0.0");
  EXPECT_EQ(info.bookname, " English Words");  // the key is trimmed, the value is not
  EXPECT_EQ(info.wordCount, 12);
  EXPECT_EQ(info.synWordCount, -3);
  EXPECT_EQ(info.idxFileSize, 99);
  EXPECT_EQ(info.idxOffsetBits, 64);
  EXPECT_EQ(info.sameTypeSequence, "tm");
  EXPECT_EQ(info.description, "x=y");
}

TEST(StarDictInfo, NumbersThatDoNotParse) {
  struct Case {
    std::string_view lines;
    std::optional<std::int64_t> wordCount;
    std::int64_t offsetBits;
  };
  // A number must fill the whole value, so even a trailing space spoils it. A later bad value also
  // wipes an earlier good one: 10 and then "ten" gives no count. Bad offset bits fall back to 32.
  const Case cases[] = {
      {"wordcount=10 \n", std::nullopt, 32},
      {"wordcount=\n", std::nullopt, 32},
      {"wordcount=1e3\nidxoffsetbits=abc\n", std::nullopt, 32},
      {"wordcount=10\nwordcount=ten\n", std::nullopt, 32},
      {"wordcount=9223372036854775807\n", INT64_MAX, 32},
      {"wordcount=-9223372036854775808\n", INT64_MIN, 32},
      {"wordcount=9223372036854775808\nidxoffsetbits=+-1\n", std::nullopt, 32},
      {"idxoffsetbits=48\n", std::nullopt, 48},
  };
  for (const auto& c : cases) {
    const StarDictInfo info = parse(std::string(kSig) + std::string(c.lines));
    EXPECT_EQ(info.wordCount, c.wordCount) << c.lines;
    EXPECT_EQ(info.idxOffsetBits, c.offsetBits) << c.lines;
  }
}

TEST(StarDictInfo, SignatureRequired) {
  // The signature must be the first line that is not blank, in exact case and complete.
  for (std::string_view text : {"", "\n\n", "version=2.4.2\nStarDict's dict ifo file\n",
                                "stardict's dict ifo file\n", "StarDict's dict ifo\n"}) {
    try {
      parse(text);
      ADD_FAILURE() << text;
    } catch (const StarDictError& e) {
      EXPECT_EQ(e, StarDictError::notAnIfoFile("/d/x.ifo"));
    }
  }
}

}  // namespace
}  // namespace tarnwick::stardict
