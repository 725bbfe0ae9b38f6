/*
 * Builds dictionaries from a sample of FreeDict articles with the test writer, opens them with
 * LSDDictionary and compares the answers with a model computed straight from the same entries. The
 * sample is made once per test suite and shared through two static pointers; the tests read it and
 * write their files into the common temporary directory. Other tests change the written bytes, or
 * cut the file after it was opened, to pin down which damage is refused on opening and what an
 * open dictionary then answers. The entries have to be sorted by folded headword before they are
 * written, because the model takes their order as the page order.
 */
#include "formats/lsd/lsd_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "formats/lsd/lsd_format.h"
#include "files.h"
#include "lsd_writer.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::lsd {
namespace {

namespace w = testing::lsd;
using Bytes = std::vector<std::uint8_t>;

// Both files belong to the system's FreeDict data, and the setup unpacks the second with gzip, so
// the suite needs all of these on the machine.
const std::filesystem::path kDictdIndex = "/usr/share/dictd/freedict-eng-deu.index";
const std::filesystem::path kDictdData = "/usr/share/dictd/freedict-eng-deu.dict.dz";

// Text shared by many FreeDict articles, for the articles' prefix runs.
const char* const kSharedPrefix =
    "\n see: {}, {\n   Synonym: {\n         Note: \n      \" <masc>\n <fem>\n <neut>\n <pl>\n [techn.]\n";

// The heading a compiler would store for a dictd article: its first line up to the
// pronunciation, with the notation's own characters escaped; a part-of-speech tag after the
// pronunciation ("<v>") and the "to " of a verb are shown but not sorted.
std::string headingFor(const std::string& article) {
  const std::string line = article.substr(0, article.find('\n'));
  const auto slash = line.find(" /");
  std::string heading;
  // Without a slash the whole line becomes the heading, since substr takes npos as "up to the
  // end".
  for (char c : line.substr(0, slash)) {
    if (c == '{' || c == '}' || c == '\\') heading.push_back('\\');
    heading.push_back(c);
  }
  // Braces mark text that is shown but not sorted. They are added after the escaping loop, which
  // would otherwise escape them too. A first line "to abandon /.../ <v>" gives "{to }abandon{
  // <v>}".
  if (heading.starts_with("to ")) heading = "{to }" + heading.substr(3);
  if (slash != std::string::npos) {
    const auto open = line.find(" <", slash + 2);
    const auto close = line.find('>', open);
    // A '>' 20 or more characters away is not taken as the end of a tag, so a long stretch of the
    // line cannot slip into the heading.
    if (open != std::string::npos && close != std::string::npos && close - open < 20) {
      heading += "{" + line.substr(open, close - open + 1) + "}";
    }
  }
  return heading;
}

// What the dictionary must answer: entries in page order, by folded headword.
struct Expected {
  std::vector<w::Entry> entries;
  std::vector<std::string> headwords;  // per entry, NFC
  std::vector<std::string> articles;   // per entry, NFC
  // Maps a folded headword to positions in the vectors above. Positions are added in ascending
  // order, so each list is in page order, and the map itself yields the keys sorted.
  std::map<std::string, std::vector<std::size_t>> byKey;

  explicit Expected(std::vector<w::Entry> list) : entries(std::move(list)) {
    for (std::size_t e = 0; e < entries.size(); ++e) {
      headwords.push_back(text::nfc(w::sortedHeadword(entries[e].heading)));
      articles.push_back(text::nfc(entries[e].article));
      // An entry whose heading has nothing to sort stays in the vectors, so that positions keep
      // matching the entries, but it gets no key and no look-up is expected to find it.
      if (!headwords.back().empty()) byKey[text::fold(headwords.back())].push_back(e);
    }
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& [key, list] : byKey) out.push_back(key);
    return out;
  }
  // The prefix is folded like the keys, so "A" and "a" complete alike. An empty prefix would match
  // every key here, while the dictionary must give nothing for it; the test checks that case
  // apart.
  std::vector<std::string> completions(const std::string& prefix, std::size_t limit) const {
    std::vector<std::string> out;
    const std::string folded = text::fold(prefix);
    for (const auto& [key, list] : byKey) {
      if (out.size() < limit && key.starts_with(folded)) out.push_back(key);
    }
    return out;
  }
};

class LSDDictionaryTest : public ::testing::Test {
 protected:
  // Runs once for each test suite built on this fixture, so again for LSDVersionTest;
  // TearDownTestSuite frees the objects in between and this sets both pointers anew.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    const auto data = *dir_ / "eng-deu.dict";
    const auto result = testing::runTool({"gzip", "-dc", kDictdData.string()}, std::nullopt, {}, data);
    ASSERT_EQ(result.exitCode, 0);
    // Every 97th line, and every line of a stretch with duplicate and verb headwords.
    const auto articles = w::readDictd(testing::readText(kDictdIndex), testing::readText(data),
                                       [](std::size_t line, std::string_view headword) {
                                         return line % 97 == 0 || headword.starts_with("hortat") ||
                                                headword == "abandon";
                                       });
    std::vector<w::Entry> entries;
    for (const auto& a : articles) entries.push_back({headingFor(a.article), a.article});
    // The whole heading is in braces, so its sorted headword is empty and the entry sorts to the
    // front.
    entries.push_back({"{(no headword)}", "An article under an empty heading."});
    // The sort must be stable: articles with the same folded headword keep their dictd order,
    // which is the order a look-up is expected to return them in.
    std::stable_sort(entries.begin(), entries.end(), [](const w::Entry& a, const w::Entry& b) {
      return text::fold(w::sortedHeadword(a.heading)) < text::fold(w::sortedHeadword(b.heading));
    });
    expected_ = new Expected(std::move(entries));
  }
  static void TearDownTestSuite() {
    delete expected_;
    delete dir_;
  }

  // A layout, if passed, receives the offsets and references that the damage tests use to find the
  // bytes to change.
  static std::filesystem::path write(const std::string& name, const std::vector<w::Entry>& entries,
                                     const w::Options& options, w::Layout* layout = nullptr) {
    const auto path = *dir_ / name;
    testing::writeBytes(path, w::writeDictionary(entries, options, layout));
    return path;
  }
  static w::Options options(std::uint32_t version = 0x152001) {
    w::Options o;
    o.version = version;
    o.name = "FreeDict English–German";
    o.prefix = kSharedPrefix;
    // Puts pages that are not leaves among the others, so reading the headings has to cope with
    // both kinds.
    o.nonLeafPageEvery = 5;
    return o;
  }

  static testing::TempDir* dir_;
  static Expected* expected_;
};

testing::TempDir* LSDDictionaryTest::dir_ = nullptr;
Expected* LSDDictionaryTest::expected_ = nullptr;

class LSDVersionTest : public LSDDictionaryTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(LSDVersionTest, AnswersAsItsSourceSays) {
  const Expected& ex = *expected_;
  w::Layout layout;
  const auto path = write("v.lsd", ex.entries, options(GetParam()), &layout);
  // A sample that shrank to a few pages would hardly test a search across page borders, so the
  // test stops here instead of passing on too little.
  ASSERT_GT(layout.pageCount, 10u);
  const auto dict = LSDDictionary::open(path);

  EXPECT_EQ(dict->header().version, GetParam());
  EXPECT_EQ(dict->header().entriesCount, ex.entries.size());
  EXPECT_EQ(dict->header().checksum, 0x1234ABCDu);
  EXPECT_EQ(dict->title(), "FreeDict English–German");
  EXPECT_EQ(dict->indexTitle(), dict->title());
  EXPECT_EQ(dict->indexSourceURL(), path);
  EXPECT_EQ(dict->format(), dict::DictionaryFormat::lsd);
  EXPECT_EQ(dict->languagePair(), (dict::LanguagePair{"English", "German"}));
  EXPECT_EQ(dict->entryCount(), ex.entries.size());
  // Entries count articles, headwords count distinct folded keys: duplicates and the empty heading
  // make this number the smaller one.
  EXPECT_EQ(dict->headwordCount(), ex.byKey.size());
  EXPECT_EQ(dict->allHeadwords(), ex.keys());

  for (const auto& [key, list] : ex.byKey) {
    std::vector<dict::DictionaryEntry> want;
    for (std::size_t e : list) {
      want.emplace_back(std::vector<std::string>{ex.headwords[e]}, dict::EntryMarkup::rawText(ex.articles[e]),
                        dict::DictionaryFormat::lsd, dict->title());
    }
    // The look-up uses the first entry's spelling, but all entries with the same key must come
    // back, each under its own spelling and in page order.
    ASSERT_EQ(dict->lookupExact(ex.headwords[list.front()]), want) << key;
  }
  EXPECT_TRUE(dict->lookupExact("no such word anywhere").empty());
  EXPECT_TRUE(dict->lookupExact("").empty());

  for (const std::string prefix : {"hortat", "A", "Ab", "zz", "z", "abandon", "2"}) {
    EXPECT_EQ(dict->prefixMatching(prefix, 7), ex.completions(prefix, 7)) << prefix;
  }
  EXPECT_EQ(dict->prefixMatching("HORT", 1000), ex.completions("hort", 1000));
  EXPECT_TRUE(dict->prefixMatching("a", 0).empty());
  EXPECT_TRUE(dict->prefixMatching("", 5).empty());

  const auto indexed = dict->indexEntries();
  ASSERT_EQ(indexed.size(), ex.entries.size());
  for (std::size_t e = 0; e < indexed.size(); ++e) {
    ASSERT_EQ(indexed[e].headwords, std::vector<std::string>{ex.headwords[e]}) << e;
    ASSERT_EQ(indexed[e].body, ex.articles[e]) << e;
  }
}

// Test names come from the position in the list, v0 for 0x110001 up to v4 for 0x152001, so a
// version inserted in the middle renames the later ones.
INSTANTIATE_TEST_SUITE_P(Versions, LSDVersionTest,
                         ::testing::Values(0x110001u, 0x120001u, 0x132001u, 0x142001u, 0x152001u),
                         [](const auto& info) { return "v" + std::to_string(info.index); });

TEST_F(LSDDictionaryTest, HeadingsKeepTheirShapeButSortWithoutInsertions) {
  const auto path = write("shape.lsd", expected_->entries, options());
  const auto dict = LSDDictionary::open(path);
  // The verb "abandon" is stored as "abandon" with " <v>" inserted; every entry answers "abandon".
  const auto entries = dict->lookupExact("ABANDON");
  ASSERT_GE(entries.size(), 2u);
  for (const auto& entry : entries) EXPECT_EQ(entry.headwords, std::vector<std::string>{"abandon"});
  // Two articles under "hortatory", in page order.
  const auto hortatory = dict->lookupExact("hortatory");
  // at() throws if the sample has no "hortatory", so a change in the sampling shows up here.
  ASSERT_EQ(hortatory.size(), expected_->byKey.at("hortatory").size());
  EXPECT_GE(hortatory.size(), 2u);
  // The empty heading is an entry for the body index only.
  const auto indexed = dict->indexEntries();
  EXPECT_TRUE(std::any_of(indexed.begin(), indexed.end(), [](const dict::IndexableEntry& e) {
    return e.headwords == std::vector<std::string>{""} && e.body == "An article under an empty heading.";
  }));
}

TEST_F(LSDDictionaryTest, TitleAndLanguages) {
  const std::vector<w::Entry> entries = {{"one", "first"}, {"two", "second"}};
  struct Case {
    std::string name;
    std::uint16_t source;
    std::uint16_t target;
    std::string title;
    std::optional<dict::LanguagePair> pair;
  };
  // An empty name falls back on the file name without its extension. In the second case 2052 has
  // no language name, and the whole pair is then absent, although 1049 alone gives Russian in the
  // first case.
  const Case cases[] = {
      {"", 1049, 1033, "Small Dictionary", dict::LanguagePair{"Russian", "English"}},
      {"Named", 1049, 2052, "Named", std::nullopt},
      {"Named", 1036, 1058, "Named", dict::LanguagePair{"French", "Ukrainian"}},
  };
  for (const auto& c : cases) {
    w::Options o;
    o.name = c.name;
    o.sourceLanguage = c.source;
    o.targetLanguage = c.target;
    const auto dict = LSDDictionary::open(write("Small Dictionary.lsd", entries, o));
    EXPECT_EQ(dict->title(), c.title);
    EXPECT_EQ(dict->languagePair(), c.pair) << c.source << "/" << c.target;
    EXPECT_EQ(dict->lookupExact("two").at(0).markup, dict::EntryMarkup::rawText("second"));
  }
}

// Overwrites four bytes in place, lowest byte first: 0x120001 becomes 01 00 12 00. The range is
// not checked, so at + 4 must not exceed the size.
void putU32(Bytes& b, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putU16(Bytes& b, std::uint64_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

TEST_F(LSDDictionaryTest, DamagedFilesFailToOpen) {
  std::vector<w::Entry> entries(expected_->entries.begin(), expected_->entries.begin() + 300);
  w::Options o = options();
  // The 7 characters of this name and the 3 of the prefix are built into offsets in the cases
  // below (2 * 7 and 2 * 3); a change here has to be made there as well.
  o.name = "Damaged";
  o.prefix = "abc";
  w::Layout layout;
  const Bytes good = w::writeDictionary(entries, o, &layout);
  // References count from the start of the articles, so the largest one decides how far that start
  // can move towards the end of the file.
  const auto maxReference = *std::max_element(layout.references.begin(), layout.references.end());

  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::optional<LSDError::Kind> error;  // nothing: opens
  };
  // The untouched file has to open, so that a refusal in the other cases can be put down to their
  // damage.
  const Case cases[] = {
      {"intact", [](Bytes&) {}, std::nullopt},
      {"51 bytes", [](Bytes& b) { b.resize(51); }, LSDError::Kind::notLSD},
      {"other signature", [](Bytes& b) { b[5] = 'O'; }, LSDError::Kind::notLSD},
      {"coding tables at the end of the file",
       [](Bytes& b) { putU32(b, header_offset::dictionaryEncoderOffset, static_cast<std::uint32_t>(b.size())); },
       LSDError::Kind::malformedArchive},
      {"articles at the end of the file",
       [](Bytes& b) { putU32(b, header_offset::articlesOffset, static_cast<std::uint32_t>(b.size())); },
       LSDError::Kind::malformedArchive},
      {"one page too many",
       [&](Bytes& b) {
         // lastPage is an index counted from 0. If 10 whole pages fit between pagesOffset and the
         // end of the file, they are pages 0 to 9, and the 10 written here names one that runs
         // past the end.
         putU16(b, header_offset::lastPage, static_cast<std::uint16_t>((b.size() - layout.pagesOffset) / kPageSize));
       },
       LSDError::Kind::malformedArchive},
      {"articles cut off after the pages",
       [&](Bytes& b) {
         b.resize(layout.articlesOffset);
         b.push_back(0);
         putU32(b, header_offset::articlesOffset, static_cast<std::uint32_t>(layout.articlesOffset));
         putU16(b, header_offset::lastPage, static_cast<std::uint16_t>(layout.pageCount - 1));
       },
       LSDError::Kind::malformedArchive},  // references now lie past the one article byte
      {"a reference at the end of the articles",
       [&](Bytes& b) { putU32(b, header_offset::articlesOffset, static_cast<std::uint32_t>(b.size() - maxReference)); },
       LSDError::Kind::malformedArchive},
      {"every reference just inside the articles",
       [&](Bytes& b) {
         // The largest reference now points at the last byte of the file; in the case above it
         // points one further, at the end, and is refused. Opening checks where a reference lies,
         // not the article text found there, so this file opens.
         putU32(b, header_offset::articlesOffset, static_cast<std::uint32_t>(b.size() - maxReference - 1));
       },
       std::nullopt},
      {"title fields past the end",
       [](Bytes& b) {
         // name length, name, two short texts (0 and 8 units), then the long text's length
         const std::uint64_t at = kHeaderSize + 1 + 2 * 7 + 1 + 1 + 16;
         putU32(b, at, 0x7FFFFFFF);
       },
       LSDError::Kind::malformedArchive},
      {"prefix longer than the file",
       [&](Bytes& b) { b[layout.encoderOffset] = 0x7F; }, LSDError::Kind::malformedArchive},
      {"too many article symbols",
       [&](Bytes& b) {
         // Skips the 32-bit prefix length and the three 16-bit units of "abc" to reach the symbol
         // count, stored highest byte first. The four bytes make it 0x04000001, which is 2^26 + 1.
         // The case above raises the top byte of the prefix length in the same manner, from 3 to
         // 0x7F000003.
         const std::uint64_t at = layout.encoderOffset + 4 + 2 * 3;
         b[at] = 0x04;
         b[at + 1] = 0x00;
         b[at + 2] = 0x00;
         b[at + 3] = 0x01;
       },
       LSDError::Kind::malformedArchive},
      {"page claiming more headings than it holds",
       [&](Bytes& b) {
         // The first leaf page follows a page that is not a leaf; its count is bits 65 ... 80.
         const std::uint64_t page = layout.pagesOffset + kPageSize;
         // Sets all 16 bits of the count, making it 65535: bits 65 to 71 are the low seven of byte
         // 8, bits 72 to 79 are byte 9, and bit 80 is the top bit of byte 10. The two ORs leave
         // the neighbouring fields in bytes 8 and 10 as they were.
         b[page + 8] |= 0x7F;
         b[page + 9] = 0xFF;
         b[page + 10] |= 0x80;
       },
       LSDError::Kind::malformedArchive},
  };
  for (const auto& c : cases) {
    // Each case starts from a new copy, so damage does not add up from one to the next.
    Bytes bytes = good;
    c.damage(bytes);
    const auto path = *dir_ / "damaged.lsd";
    testing::writeBytes(path, bytes);
    if (!c.error) {
      EXPECT_NO_THROW(LSDDictionary::open(path)) << c.name;
      continue;
    }
    try {
      LSDDictionary::open(path);
      ADD_FAILURE() << c.name << " opened";
    } catch (const LSDError& e) {
      EXPECT_EQ(e.kind(), *c.error) << c.name << ": " << e.what();
      if (e.kind() == LSDError::Kind::notLSD) {
        EXPECT_EQ(e, LSDError::notLSD(path)) << c.name;
      }
    }
  }

  // The fields after the header follow the version: a file of the first version has no
  // 16-bit-counted block, and read as the next version its last fields turn into one.
  {
    w::Options first = o;
    first.version = 0x110001;
    Bytes bytes = w::writeDictionary(entries, first);
    const auto path = *dir_ / "first.lsd";
    testing::writeBytes(path, bytes);
    EXPECT_NO_THROW(LSDDictionary::open(path));
    putU32(bytes, header_offset::version, 0x120001);
    testing::writeBytes(path, bytes);
    EXPECT_THROW(LSDDictionary::open(path), LSDError);
  }

  const auto missing = *dir_ / "missing.lsd";
  try {
    LSDDictionary::open(missing);
    ADD_FAILURE() << "a missing file opened";
  } catch (const LSDError& e) {
    EXPECT_EQ(e, LSDError::fileNotReadable(missing));
  }
  // 0x152002 is one above the highest version these tests write. The error must also carry the
  // refused number, as the comparison below includes it.
  for (std::uint32_t version : {0x152002u, 0x100001u, 0u}) {
    Bytes bytes = good;
    putU32(bytes, header_offset::version, version);
    const auto path = *dir_ / "version.lsd";
    testing::writeBytes(path, bytes);
    try {
      LSDDictionary::open(path);
      ADD_FAILURE() << "version " << version << " opened";
    } catch (const LSDError& e) {
      EXPECT_EQ(e, LSDError::unsupportedVersion(version));
    }
  }
}

TEST_F(LSDDictionaryTest, RandomDamageIsRefusedOrContained) {
  std::vector<w::Entry> entries(expected_->entries.begin(), expected_->entries.begin() + 120);
  const Bytes good = w::writeDictionary(entries, options());
  // The fixed seed gives the same 900 bit flips (300 rounds of 3) on each run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  const auto path = *dir_ / "random.lsd";
  int opened = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes bytes = good;
    for (int flips = 0; flips < 3; ++flips) {
      // Hits only bytes after the header, so the signature, the version and the header's offsets
      // stay valid. That is why malformedArchive is the one error kind accepted below.
      const std::size_t at = kHeaderSize + random() % (bytes.size() - kHeaderSize);
      bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    }
    testing::writeBytes(path, bytes);
    try {
      const auto dict = LSDDictionary::open(path);
      ++opened;
      // A damaged file that opens may answer with wrong text, but reading it must not crash or
      // throw anything other than that same error kind.
      for (const auto& key : dict->allHeadwords()) dict->lookupExact(key);
      dict->prefixMatching("a", 20);
      EXPECT_EQ(dict->indexEntries().size(), dict->entryCount());
    } catch (const LSDError& e) {
      EXPECT_EQ(e.kind(), LSDError::Kind::malformedArchive) << e.what();
    }
  }
  // Had all the files been refused, the look-ups above would never have run and the test would
  // show nothing about them.
  EXPECT_GT(opened, 0);
}

TEST_F(LSDDictionaryTest, ArticlesLostAfterOpeningComeBackEmpty) {
  const std::vector<w::Entry> entries = {{"alpha", "the first letter"}, {"omega", std::string(5000, 'z') + " last"}};
  w::Layout layout;
  const auto path = write("shrinking.lsd", entries, w::Options{}, &layout);
  const auto dict = LSDDictionary::open(path);
  // The cut falls three bytes into the article of "omega", at index 1 in the references.
  std::filesystem::resize_file(path, layout.articlesOffset + layout.references[1] + 3);
  // Cut short under the reader, the file is no longer the one opened: no article is read from
  // it, not even one that still lies inside it (the library loads the dictionary again).
  const auto alpha = dict->lookupExact("alpha");
  ASSERT_EQ(alpha.size(), 1u);
  EXPECT_EQ(alpha[0].markup.plainText(), "");
  EXPECT_EQ(dict->lookupExact("omega").at(0).markup, dict::EntryMarkup::rawText(""));
  const auto indexed = dict->indexEntries();
  ASSERT_EQ(indexed.size(), 2u);
  EXPECT_EQ(indexed[1].body, "");
}

TEST_F(LSDDictionaryTest, ConcurrentLookUpsAgree) {
  const auto path = write("shared.lsd", expected_->entries, options());
  const auto dict = LSDDictionary::open(path);
  const Expected& ex = *expected_;
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (const auto& [key, list] : ex.byKey) {
        const auto entries = dict->lookupExact(key);
        // The size is compared first. The lists in byKey are never empty, so front() is reached
        // only when there is an entry to look at.
        if (entries.size() != list.size() ||
            entries.front().markup != dict::EntryMarkup::rawText(ex.articles[list.front()])) {
          // Each thread writes only its own slot, so the counters need no lock; they are compared
          // after all threads have been joined. That is also why t is captured by value.
          ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tarnwick::lsd
