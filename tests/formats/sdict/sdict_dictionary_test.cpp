/*
 * Drives SdictDictionary from file bytes to looked-up entries. Most tests fill SdictContents, let
 * sdictFile turn them into a file image, write that into the fixture's temporary directory and
 * query the opened dictionary. Tests of damage patch the image before it is written, so they
 * depend on fixed header positions, such as the word count from byte 11 and the index offset from
 * byte 35. The real-content test also compares headwords with those of an external converter when
 * that is installed.
 */
#include "formats/sdict/sdict_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <thread>
#include <set>

#include "debian_dictd_articles.h"
#include "formats/sdict/sdict_error.h"
#include "run_tool.h"
#include "sdict_writer.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "text/unicode.h"
#include "installed.h"

namespace tarnwick::sdict {
namespace {

using testing::SdictBytes;
using testing::SdictContents;

// Expects the Html alternative; if the markup holds another one, std::get throws and the test
// fails.
std::string htmlOf(const dict::DictionaryEntry& entry) { return std::get<dict::EntryMarkup::Html>(entry.markup.body()).html; }

class SdictDictionaryTest : public ::testing::Test {
 protected:
  // The stream is closed when the function returns, so the bytes are on disk before a caller opens
  // the path. A second write under the same name replaces the first file.
  std::filesystem::path write(const SdictBytes& bytes, const std::string& name = "Wordlist.dct") {
    const auto path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::shared_ptr<const SdictDictionary> open(const SdictContents& contents, const std::string& name = "Wordlist.dct") {
    return SdictDictionary::open(write(testing::sdictFile(contents), name));
  }

  // Gives the error that opening raised, or nothing if the file opened. Other exception types are
  // not caught and fail the test.
  std::optional<SdictError> failure(const SdictBytes& bytes) {
    try {
      SdictDictionary::open(write(bytes));
    } catch (const SdictError& error) {
      return error;
    }
    return std::nullopt;
  }

  testing::TempDir dir_;
};

// "Apple" and "apple" differ only in case, so they meet under one folded look-up, and the link
// inside the first article points at the fourth word.
SdictContents fruit(std::uint8_t compression = 1) {
  SdictContents contents;
  contents.compression = compression;
  contents.words = {{"Apple", "red <r>fruit</r>"}, {"apple", "green"}, {"banana", "yellow"}, {"fruit", "sweet"}};
  return contents;
}

TEST_F(SdictDictionaryTest, ReadsRealContentInEachCompression) {
  const auto sample = testing::dictdSample("freedict-eng-deu", 1500, {"house"});
  if (!sample) TARNWICK_SKIP_OUTSIDE_CI("dict-freedict-eng-deu is not installed");
  for (const std::uint8_t method : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(method));
    SdictContents contents;
    contents.compression = method;
    contents.title = "English-German sample";
    std::vector<std::string> headwords;
    for (const auto& article : *sample) {
      // The headwords are kept in the order written, which allHeadwords must give back unchanged.
      contents.words.push_back({article.headword, article.article});
      headwords.push_back(article.headword);
    }
    const auto path = dir_ / ("eng-deu-" + std::to_string(method) + ".dct");
    testing::writeSdict(path, contents);
    const auto dictionary = SdictDictionary::open(path);
    EXPECT_EQ(dictionary->compression(), method);
    EXPECT_EQ(dictionary->title(), "English-German sample");
    EXPECT_EQ(dictionary->languagePair(), (dict::LanguagePair{"en", "de"}));
    EXPECT_EQ(dictionary->headwordCount(), static_cast<std::int64_t>(headwords.size()));
    EXPECT_EQ(dictionary->allHeadwords(), headwords);
    const auto house = dictionary->lookupExact("HOUSE");
    ASSERT_GE(house.size(), 2u);
    EXPECT_TRUE(std::any_of(house.begin(), house.end(), [](const auto& entry) {
      // Tags that the conversion does not handle stay as they are, so the source's own "<neut>" is
      // still found in the HTML.
      return htmlOf(entry).find("Haus <neut>") != std::string::npos;
    }));
    EXPECT_NE(htmlOf(house[0]).find("<br/>"), std::string::npos);
    EXPECT_EQ(dictionary->prefixMatching("hous", 1), std::vector<std::string>{"house"});

    // Goes on to the next method instead of skipping the test: the checks above have already run,
    // and the remaining methods still need theirs.
    if (!testing::haveTool("pyglossary")) {
      std::cerr << "pyglossary not installed (python3-pyglossary): cross-check skipped\n";
      continue;
    }
    const auto out = dir_ / "out.txt";
    const auto result = testing::runTool({"pyglossary", path.string(), out.string(), "--read-format=Sdict",
                                          "--write-format=Tabfile", "--no-progress-bar", "--no-color"});
    ASSERT_EQ(result.exitCode, 0);
    std::ifstream in(out);
    // Sets on both sides, so neither order nor headwords with several articles affect the
    // comparison.
    std::set<std::string> theirs;
    std::string line;
    while (std::getline(in, line)) {
      const auto tab = line.find('\t');
      // rfind from position 0 is a starts-with test; it drops the "##" metadata lines of the
      // Tabfile format. The headword is what stands before the first tab.
      if (tab != std::string::npos && line.rfind("##", 0) != 0) theirs.insert(line.substr(0, tab));
    }
    std::set<std::string> ours;  // the converter writes words trimmed
    for (const auto& headword : dictionary->allHeadwords()) {
      // Words that trim to nothing are left out of the comparison.
      if (!text::trim(headword).empty()) ours.emplace(text::trim(headword));
    }
    EXPECT_EQ(theirs, ours);
  }
}

TEST_F(SdictDictionaryTest, LooksUpFoldedAndCompletesWithStoredSpellings) {
  const auto dictionary = open(fruit());
  // Folding makes the query match both spellings; the entries come in file order, each under its
  // own stored spelling.
  const auto apples = dictionary->lookupExact("APPLE");
  ASSERT_EQ(apples.size(), 2u);
  EXPECT_EQ(apples[0].headwords, std::vector<std::string>{"Apple"});
  EXPECT_EQ(htmlOf(apples[0]), "red <a href=\"bword:fruit\">fruit</a>");
  EXPECT_EQ(apples[1].headwords, std::vector<std::string>{"apple"});
  EXPECT_EQ(apples[0].sourceFormat, dict::DictionaryFormat::sdict);
  EXPECT_EQ(apples[0].sourceTitle, "Sample");
  // "Apple" and "apple" both start with the folded prefix but share one folded form, so a single
  // completion is offered, in the first stored spelling.
  EXPECT_EQ(dictionary->prefixMatching("ap", 10), std::vector<std::string>{"Apple"});
  // An empty prefix gives no completions rather than every headword, and so does a limit of 0.
  EXPECT_EQ(dictionary->prefixMatching("", 10), std::vector<std::string>{});
  EXPECT_EQ(dictionary->prefixMatching("a", 0), std::vector<std::string>{});
  EXPECT_TRUE(dictionary->lookupExact("").empty());
  EXPECT_TRUE(dictionary->lookupExact("appl").empty());
  EXPECT_EQ(dictionary->headwordCount(), 4);
}

TEST_F(SdictDictionaryTest, ConvertsArticlesToHtml) {
  // The cases fix these rules: "<br>" and "<BR>" are converted but the mixed "<Br>" is not; a
  // newline becomes a break in text and %0A in a link target, where a space becomes %20 and "&"
  // stays; an "<r>" that is never closed is left alone.
  const std::pair<const char*, const char*> cases[] = {
      {"a<br>b\nc <r>colour</r>", "a<br/>b<br/>c <a href=\"bword:colour\">colour</a>"},
      {"a<BR>b<Br>c", "a<br/>b<Br>c"},
      {"<r>go on</r> and <r>x&y</r>", "<a href=\"bword:go%20on\">go on</a> and <a href=\"bword:x&y\">x&y</a>"},
      {"<r>two\nlines</r>", "<a href=\"bword:two%0Alines\">two<br/>lines</a>"},
      {"open <r>never closed", "open <r>never closed"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(SdictDictionary::convert(in), out) << in;
}

TEST_F(SdictDictionaryTest, SharedArticlesAndUnreadableArticles) {
  SdictContents contents = fruit(0x21);  // high nibble ignored: zlib
  // The third value names the word whose article is shared, here word 0, "Apple", which the HTML
  // comparison below confirms.
  contents.words.push_back({"pomme", "", 0});
  const auto dictionary = open(contents);
  EXPECT_EQ(dictionary->compression(), 1);
  ASSERT_EQ(dictionary->lookupExact("pomme").size(), 1u);
  EXPECT_EQ(htmlOf(dictionary->lookupExact("pomme")[0]), htmlOf(dictionary->lookupExact("Apple")[0]));

  // An article offset past the end: that headword gives no entry, the others still do.
  SdictBytes bytes = testing::sdictFile(fruit(0));
  // The header holds the index offset in bytes 35 to 38, lowest byte first.
  const std::uint32_t index = bytes[35] | (bytes[36] << 8) | (bytes[37] << 16) | (bytes[38] << 24);
  // A record's article offset begins at its fifth byte. Setting its lowest byte to FF and its
  // highest to 7F makes it at least 0x7F0000FF, over two thousand million, for the first record,
  // "Apple".
  bytes[index + 4] = 0xFF;
  bytes[index + 7] = 0x7F;
  const auto damaged = SdictDictionary::open(write(bytes));
  const auto apples = damaged->lookupExact("apple");
  // Both spellings match, but only the undamaged "apple" still has an article to show.
  ASSERT_EQ(apples.size(), 1u);
  EXPECT_EQ(apples[0].headwords, std::vector<std::string>{"apple"});
}

TEST_F(SdictDictionaryTest, EndsADamagedIndexEarly) {
  // The second argument is the word count declared in the header, so the file still claims four
  // words after the damage.
  SdictBytes bytes = testing::sdictFile(fruit(), 4);
  const std::uint32_t index = bytes[35] | (bytes[36] << 8) | (bytes[37] << 16) | (bytes[38] << 24);
  // The fourth record's size runs past the end of the file.
  std::uint32_t p = index;
  // Each record starts with its own length in two bytes, lowest first; three such steps pass
  // "Apple", "apple" and "banana" and land on "fruit".
  for (int i = 0; i < 3; ++i) p += bytes[p] | (bytes[p + 1] << 8);
  bytes[p] = 0xFF;
  bytes[p + 1] = 0xFF;
  // Leaves 100 bytes from the start of that record, far fewer than the 65,535 it now claims.
  bytes.resize(p + 100);
  const auto dictionary = SdictDictionary::open(write(bytes));
  EXPECT_EQ(dictionary->allHeadwords(), (std::vector<std::string>{"Apple", "apple", "banana"}));

  // A declared count above the records: reading stops at the zero record after the last.
  const auto longer = SdictDictionary::open(write(testing::sdictFile(fruit(), 9), "Longer.dct"));
  EXPECT_EQ(longer->headwordCount(), 4);
}

TEST_F(SdictDictionaryTest, LanguagesAndTitles) {
  SdictContents contents = fruit();
  // The explicit length keeps the zero byte in the string; built from the literal alone, it would
  // end at "en". The reader has to drop that byte to give the language code.
  contents.inputLanguage = std::string("en\0", 3);
  contents.outputLanguage = std::string("ru\0", 3);
  // A title of white space alone counts as none, and the file's name without its extension takes
  // its place.
  contents.title = "  \n";
  const auto dictionary = open(contents);
  EXPECT_EQ(dictionary->languagePair(), (dict::LanguagePair{"en", "ru"}));
  EXPECT_EQ(dictionary->title(), "Wordlist");

  contents.outputLanguage = " \t ";
  // One blank language is enough for there to be no pair.
  EXPECT_FALSE(open(contents)->languagePair());

  SdictBytes bytes = testing::sdictFile(fruit());
  bytes[19] = bytes[20] = bytes[21] = bytes[22] = 0xFF;  // title offset past the end
  // Only the last extension is removed, so the inner dot of the name survives.
  EXPECT_EQ(SdictDictionary::open(write(bytes, "My.Words.dct"))->title(), "My.Words");
}

// A record may inflate to at most 300 times its compressed bytes past 16 MiB: a title or an
// article of a few kilobytes that inflates to tens of megabytes used to be inflated and kept
// whole (the title at opening, up to 256 MiB of it); it is read as no text now, so the title falls
// back to the file's name and the article gives no entry.
TEST_F(SdictDictionaryTest, ARecordPastWhatItsCompressedBytesHoldIsNoText) {
  // Method 0 stores records plainly, so nothing can inflate and it is left out.
  for (const std::uint8_t method : {std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(method);
    SdictContents contents = fruit(method);
    // 24 MiB is 8 MiB above the fixed allowance, and 8 MiB / 300 is about 27,962, so the record is
    // refused only if it compresses to no more than that many bytes. A run of one letter does.
    contents.title = std::string(24u << 20, 'x');
    contents.words.push_back({"bomb", std::string(24u << 20, 'a')});
    const SdictBytes bytes = testing::sdictFile(contents);
    ASSERT_LT(bytes.size(), 1u << 20);
    const auto dictionary = SdictDictionary::open(write(bytes, "Bomb.dct"));
    EXPECT_EQ(dictionary->title().size(), 4u);  // "Bomb", not the 24 MiB title
    EXPECT_EQ(dictionary->title(), "Bomb");
    EXPECT_TRUE(dictionary->lookupExact("bomb").empty());
    // The limit is applied to each record, so an ordinary article in the same file is still read.
    EXPECT_EQ(dictionary->lookupExact("banana").size(), 1u);
  }
}

TEST_F(SdictDictionaryTest, RefusesFilesItCannotRead) {
  const SdictBytes good = testing::sdictFile(fruit());
  SdictBytes headerOnly(good.begin(), good.begin() + 43);
  SdictBytes zeroWords = headerOnly;
  // One byte more than the header gets this case past the length check that stops the 43-byte
  // file, so the word count decides.
  zeroWords.push_back(0);
  zeroWords[11] = zeroWords[12] = zeroWords[13] = zeroWords[14] = 0;
  // Behind the 43-byte header 37 bytes remain. At eight bytes of fixed fields a record, four need
  // 32 and fit, while five need 40 and do not.
  SdictBytes fiveIn80(good.begin(), good.begin() + 80);
  fiveIn80[11] = 5;
  SdictBytes fourIn80 = fiveIn80;
  fourIn80[11] = 4;
  SdictBytes notSdict = good;
  notSdict[0] = 'S';
  SdictBytes code7 = good;
  // The low nibble selects the method, and 7 is none of the three known ones.
  code7[10] = 0x07;
  SdictBytes noRecords = good;
  noRecords[35] = noRecords[36] = noRecords[37] = noRecords[38] = 0xFF;  // index past the end

  // Errors are compared with their path, so this must be the default name under which failure()
  // writes each case.
  const auto url = dir_ / "Wordlist.dct";
  const struct Case {
    const char* name;
    SdictBytes bytes;
    SdictError error;
  } cases[] = {
      {"43 bytes", headerOnly, SdictError::fileNotReadable(url)},
      {"word count 0", zeroWords, SdictError::noEntries(url)},
      {"5 words cannot fit in 80 bytes", fiveIn80, SdictError::noEntries(url)},
      {"4 words fit, but the index is elsewhere", fourIn80, SdictError::noEntries(url)},
      {"signature", notSdict, SdictError::notSdict(url)},
      {"method 7", code7, SdictError::unsupportedCompression("code 7")},
      {"no readable record", noRecords, SdictError::noEntries(url)},
  };
  for (const auto& c : cases) {
    const auto error = failure(c.bytes);
    // Has to stop here when the file opened, since the next line reads the error out of the
    // optional.
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(*error, c.error) << c.name << ": " << error->what();
  }
  // Cannot go through failure(), which would create a file first.
  try {
    SdictDictionary::open(dir_ / "missing.dct");
    ADD_FAILURE() << "opened a missing file";
  } catch (const SdictError& error) {
    EXPECT_EQ(error, SdictError::fileNotReadable(dir_ / "missing.dct"));
  }
}

}  // namespace
}  // namespace tarnwick::sdict

namespace tarnwick::sdict {
namespace {

// Damaged files: cuts and changed bytes either open or fail with SdictError, and look-ups of
// every headword of a file that opens return without failing.
TEST_F(SdictDictionaryTest, DamagedFilesFailCleanly) {
  // A fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(5);
  for (const std::uint8_t method : {0, 1, 2}) {
    const SdictBytes file = testing::sdictFile(fruit(method));
    std::vector<SdictBytes> variants;
    // Cuts at 0, 11, 22 and so on, the empty file included.
    for (std::size_t cut = 0; cut < file.size(); cut += 11) variants.emplace_back(file.begin(), file.begin() + cut);
    for (int round = 0; round < 100; ++round) {
      SdictBytes damaged = file;
      // Positions may repeat and a new byte may equal the old one, so a variant has at most three
      // changed bytes and may even be intact.
      for (int k = 0; k < 3; ++k) damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
      variants.push_back(damaged);
    }
    for (const auto& variant : variants) {
      try {
        // Results are not checked, as either outcome is accepted; an exception other than
        // SdictError leaves the loop and fails the test.
        const auto dictionary = SdictDictionary::open(write(variant));
        for (const auto& word : dictionary->allHeadwords()) dictionary->lookupExact(word);
        dictionary->prefixMatching("a", 10);
      } catch (const SdictError&) {
      }
    }
  }
}

// Look-ups from several threads share one article cache.
TEST_F(SdictDictionaryTest, ConcurrentLookupsShareTheCache) {
  SdictContents contents = fruit();
  for (int i = 0; i < 200; ++i) contents.words.push_back({"word" + std::to_string(i), "article " + std::to_string(i)});
  const auto dictionary = open(contents);
  std::vector<std::thread> threads;
  // Atomic because all four threads may add to it; the one assertion is made after they have
  // ended.
  std::atomic<int> mismatches = 0;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 500; ++round) {
        // 7 and 200 share no factor, so 200 rounds visit every word once and 500 rounds ask for
        // each at least twice, which brings in repeated look-ups. Thread 1 asks for words 1, 8,
        // 15, one beside thread 0's 0, 7, 14.
        const int i = (round * 7 + t) % 200;
        const auto entries = dictionary->lookupExact("WORD" + std::to_string(i));
        if (entries.size() != 1 || htmlOf(entries[0]) != "article " + std::to_string(i)) ++mismatches;
      }
    });
  }
  // The threads use the dictionary and the counter by reference, so they must end before either is
  // read or destroyed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace tarnwick::sdict
