// Archive recognition, the JSON export and the database files, on small archives made with zip.
#include "formats/wordnet/wordnet_archive.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>

#include "base/error.h"
#include "base/memory_budget.h"
#include "files.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace tarnwick::wordnet {
namespace {

namespace fs = std::filesystem;
using Members = std::map<std::string, std::string>;

// Tests make their archives with zip() under dir_, which also holds the source folders. The usual
// path is from a Members map to a zip file, and from there to WordNetArchive for the raw content
// or to WordNetDictionary for the checks made on opening. gtest builds a new fixture for each
// test, so dir_ is not shared between them.
class WordNetArchiveTest : public ::testing::Test {
 protected:
  // Writes the members under a fresh folder and zips them into `name`.
  fs::path zip(const std::string& name, const Members& members) {
    // The source folder carries the archive's name, so two archives made in one test do not mix
    // their members. The tool gets the folder separately from the relative member names, which
    // keeps the temporary path out of the archive's names.
    const fs::path root = dir_ / ("src-" + name);
    std::vector<std::string> argv = {"zip", "-q", "-X", (dir_ / name).string()};
    for (const auto& [member, text] : members) {
      fs::create_directories((root / member).parent_path());
      testing::writeText(root / member, text);
      argv.push_back(member);
    }
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void.
    // After a failed zip the test goes on with the returned path.
    EXPECT_EQ(testing::runTool(argv, root).exitCode, 0);
    return dir_ / name;
  }

  // Gives nothing when f finishes normally. Another exception type passes through and fails the
  // calling test, so comparing the result with an expected error checks both that f threw and what
  // it threw.
  static std::optional<WordNetError> errorOf(const std::function<void()>& f) {
    try {
      f();
      return std::nullopt;
    } catch (const WordNetException& e) {
      return e.error();
    }
  }

  // A complete set of database files under `prefix`, one synset per part of speech.
  static Members database(const std::string& prefix = "") {
    Members m;
    for (const auto& [suffix, pos] : {std::pair{"noun", "n"}, {"verb", "v"}, {"adj", "a"}, {"adv", "r"}}) {
      // The offset 00000001 is what ties an index line to its data line. The four parts of speech
      // share both that offset and the lemma "w", so a complete set gives four entries but only
      // one distinct headword.
      m[prefix + "data." + suffix] = "  1 header line\n00000001 00 " + std::string(pos) + " 01 w 0 000 | a gloss\n";
      m[prefix + "index." + suffix] = "  1 header line\nw " + std::string(pos) + " 1 0 1 0 00000001\n";
    }
    return m;
  }

  testing::TempDir dir_;
};

// Each member within its own bound, the members together inflate past what the archive's bytes
// can plausibly hold: refused with the budget's reason (not as a damaged export), before the
// member that passes it is inflated. One such member alone opens.
TEST_F(WordNetArchiveTest, TheMembersTogetherAreBoundedByWhatTheArchiveCanHold) {
  // The lines begin with two spaces like the header lines in database(), so the reader skips them
  // and the synset line after them still counts. The loop stops just past 9 MiB: one padded member
  // stays acceptable, while two come to more than 18 MiB.
  std::string licence;
  while (licence.size() < 9 * 1'048'576) licence += "  1 a line of the licence, as a database file begins\n";
  Members split = database();
  split["data.adj"] = licence + split["data.adj"];
  split["data.adv"] = licence + split["data.adv"];
  try {
    WordNetDictionary::open(zip("split.zip", split));
    ADD_FAILURE() << "opened";
  } catch (const base::MemoryBudgetExceeded& e) {
    EXPECT_EQ(e.measure(), base::BudgetMeasure::memory);
    EXPECT_NE(std::string(e.what()).find("can plausibly hold"), std::string::npos) << e.what();
  }
  Members one = database();
  one["data.adj"] = licence + one["data.adj"];
  // The padded member opens here, so the refusal above comes from the sum and not from the padding
  // itself. The count is 1 because the four entries share the headword "w".
  EXPECT_EQ(WordNetDictionary::open(zip("one.zip", one))->headwordCount(), 1u);
}

TEST_F(WordNetArchiveTest, RecognisesLayouts) {
  const std::string group = R"({"1-n": {"definition": ["x"]}})";
  const std::string entries = R"({"w": {"n": {"sense": [{"synset": "1-n"}]}}})";
  struct Case {
    const char* name;
    Members members;
    std::optional<WordNetArchive::Layout> layout;  // nothing: invalidExport
  };
  // Holds both complete forms at once: a usable entries file with a group file, and the database
  // under dict/. The expected layout is the JSON one.
  Members both = database("dict/");
  both["entries-a.json"] = entries;
  both["noun.animal.json"] = group;
  Members entriesOnly = database();
  entriesOnly["entries-a.json"] = entries;
  // noun.animal.json is a group name that the first case accepts, so what this set lacks is an
  // entries file: one candidate lies in a folder and the other has capitals.
  Members misnamed = {{"wn/entries-a.json", entries}, {"Entries-A.json", entries}, {"noun.animal.json", group},
                      {"noun.json", group},          {"noun.Animal.json", group}};
  Members twoFolders = database("a/");
  for (const auto& [k, v] : database("b/")) twoFolders[k] = v;
  // One stray data.noun under b/ does not make a second candidate, so a/ is still chosen. With two
  // complete folders there is no single answer, and the archive is refused.
  Members partialSecond = database("a/");
  partialSecond["b/data.noun"] = partialSecond["a/data.noun"];
  Case cases[] = {
      {"jsonWinsOverDatabase", both, WordNetArchive::Json{{"entries-a.json"}, {"noun.animal.json"}}},
      {"entriesAloneIsNoJson", entriesOnly, WordNetArchive::Database{""}},
      {"onlyRootNamesCount", misnamed, std::nullopt},
      {"twoCompleteFolders", twoFolders, std::nullopt},
      {"partialSecondFolder", partialSecond, WordNetArchive::Database{"a/"}},
      {"nothingUsable", {{"readme.txt", "x"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const fs::path file = zip(std::string(c.name) + ".zip", c.members);
    if (c.layout) {
      EXPECT_EQ(WordNetArchive(file).layout(), *c.layout) << c.name;
    } else {
      EXPECT_EQ(errorOf([&] { WordNetArchive a(file); }), WordNetError::invalidExport) << c.name;
    }
    // The recogniser must agree with the constructor, but it answers false where the constructor
    // throws.
    EXPECT_EQ(WordNetDictionary::recognizesArchive(file), c.layout.has_value()) << c.name;
  }
}

TEST_F(WordNetArchiveTest, LimitsTheArchiveFileBeforeOpeningIt) {
  // The limit is 256 MiB inclusive: 268,435,456 bytes pass and one more is refused. Neither file
  // is a zip, so the different errors show that the size is tested before the content is parsed.
  const fs::path exact = dir_ / "exact.zip", over = dir_ / "over.zip";
  // resize_file needs an existing file, so both are created empty first.
  testing::writeText(exact, "");
  testing::writeText(over, "");
  fs::resize_file(exact, 268'435'456);  // sparse: nothing is written
  fs::resize_file(over, 268'435'457);
  EXPECT_THROW(WordNetArchive a(exact), codec::ZipException);  // passes the size test, then is no zip
  EXPECT_EQ(errorOf([&] { WordNetArchive a(over); }), WordNetError::inputTooLarge);
  EXPECT_THROW(WordNetArchive a(dir_ / "missing.zip"), base::Error);
}

TEST_F(WordNetArchiveTest, JsonRecordsAndOrder) {
  // Covers the accepted shapes of a group: an example may be a string or an object whose "text" is
  // taken, and a null "example" counts as none. The blank definition of 2-n is dropped, but the
  // group stays under its key, as checked below.
  const std::string groups = R"({"2-n": {"definition": [" \n"]},
                                 "1-n": {"definition": ["a canid"], "example": ["plain", {"text": "attributed", "x": 1}]},
                                 "3-v": {"definition": ["run"], "example": null}})";
  // The text lists b before a, and under a the noun before the adjective. The expected result is
  // sorted instead: entries-0.json first, then by lemma, then by part of speech. A null "form"
  // adds no word, an empty "sense" list still makes an entry, and 9-n is kept although no group
  // defines it.
  const fs::path file = zip("order.zip", {{"noun.all.json", groups},
                                          {"entries-a.json", R"({"b": {"v": {"sense": [{"synset": "3-v"}]}},
                                                                 "a": {"n": {"form": ["as"], "sense": [{"synset": "1-n"}]},
                                                                       "a": {"form": null, "sense": []}}})"},
                                          {"entries-0.json", R"({"0": {"n": {"sense": [{"synset": "9-n"}]}}})"}});
  const WordNetArchive archive(file);
  EXPECT_EQ(archive.layout(), (WordNetArchive::Layout{WordNetArchive::Json{{"entries-0.json", "entries-a.json"}, {"noun.all.json"}}}));
  const WordNetContent c = archive.read();
  EXPECT_EQ(c.title, "WordNet JSON");
  ASSERT_EQ(c.entries.size(), 4u);
  EXPECT_EQ(c.entries[0], (WordNetEntry{{"0"}, "n", {"9-n"}}));
  EXPECT_EQ(c.entries[1], (WordNetEntry{{"a"}, "a", {}}));
  EXPECT_EQ(c.entries[2], (WordNetEntry{{"a", "as"}, "n", {"1-n"}}));
  EXPECT_EQ(c.entries[3], (WordNetEntry{{"b"}, "v", {"3-v"}}));
  EXPECT_EQ(c.groups.at("1-n"), (WordNetGroup{{"a canid"}, {"plain", "attributed"}}));
  EXPECT_EQ(c.groups.at("2-n"), WordNetGroup{});

  struct Bad {
    const char* name;
    Members members;
  };
  // These sit just beside accepted input: "sense" may be empty but not absent, and "example" may
  // be null as a whole but may not contain null. The parser's own exception type is expected from
  // read(), not a WordNetException.
  for (const Bad& bad : {Bad{"noSense", {{"noun.a.json", "{}"}, {"entries-a.json", R"({"a": {"n": {}}})"}}},
                         Bad{"numberExample", {{"noun.a.json", R"({"1": {"definition": [], "example": [3]}})"},
                                               {"entries-a.json", "{}"}}},
                         Bad{"nullExample", {{"noun.a.json", R"({"1": {"definition": [], "example": [null]}})"},
                                             {"entries-a.json", "{}"}}},
                         Bad{"notJson", {{"noun.a.json", "{"}, {"entries-a.json", "{}"}}}}) {
    EXPECT_THROW(WordNetArchive(zip(std::string(bad.name) + ".zip", bad.members)).read(), nlohmann::json::exception)
        << bad.name;
  }
  // A group key must be unique across the group files; the second 1 is refused and neither
  // replaces the first nor merges with it.
  const fs::path twice = zip("twice.zip", {{"noun.a.json", R"({"1": {"definition": ["x"]}})"},
                                           {"noun.b.json", R"({"1": {"definition": ["y"]}})"},
                                           {"entries-a.json", "{}"}});
  EXPECT_EQ(errorOf([&] { WordNetArchive(twice).read(); }), WordNetError::invalidExport);
  // Empty files read into empty content, which the dictionary refuses.
  const fs::path empty = zip("empty.zip", {{"noun.a.json", "{}"}, {"entries-a.json", "{}"}});
  EXPECT_EQ(WordNetArchive(empty).read().entries.size(), 0u);
  EXPECT_EQ(errorOf([&] { WordNetDictionary d(empty); }), WordNetError::invalidExport);
}

// A member whose text is far more than its compressed bytes can plausibly hold (one lemma's senses
// repeated over 24 MiB, a few tens of kilobytes in the archive) is refused before it is inflated,
// and the dictionary says it is damaged and why.
TEST_F(WordNetArchiveTest, AMemberPastWhatItsCompressedBytesCanHoldIsABomb) {
  std::string senses = R"({"bomb": {"n": {"sense": [{"synset": "1-n"})";
  while (senses.size() < (24u << 20)) senses += R"(, {"synset": "1-n"})";
  // Closes the list and the three objects, so the text is well-formed JSON and the refusal cannot
  // come from a syntax error.
  senses += "]}}}";
  const fs::path file = zip("bomb.zip", {{"noun.a.json", R"({"1-n": {"definition": ["x"]}})"},
                                         {"entries-a.json", senses}});
  // Swapping with a temporary releases the 24 MiB buffer before the dictionary opens; clear()
  // could keep the capacity.
  std::string().swap(senses);
  try {
    WordNetDictionary d(file);
    ADD_FAILURE() << "a bomb opened";
  } catch (const WordNetException& e) {
    // A single implausible member is reported as a malformed export, whereas members that are too
    // large only together raise MemoryBudgetExceeded.
    EXPECT_EQ(e.error(), WordNetError::invalidExport);
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    const std::string what = e.what();
    EXPECT_NE(what.find("entries-a.json"), std::string::npos) << what;
    EXPECT_NE(what.find("decompression bomb"), std::string::npos) << what;
  }
}

TEST_F(WordNetArchiveTest, MemberReadsStayWithinTheBudget) {
  const WordNetArchive archive(zip("budget.zip", database()));
  const std::int64_t size = static_cast<std::int64_t>(database().at("data.noun").size());
  // The budget is passed by reference and reduced by what is read: a budget of exactly the
  // member's size succeeds and leaves 0, and one byte less is refused.
  std::int64_t budget = size;
  EXPECT_EQ(archive.bytes("data.noun", budget, {}).size(), static_cast<std::size_t>(size));
  EXPECT_EQ(budget, 0);
  budget = size - 1;
  EXPECT_EQ(errorOf([&] { archive.bytes("data.noun", budget, {}); }), WordNetError::invalidExport);
  // Restored to a sufficient amount, so that the missing member is the only reason left for the
  // error.
  budget = size;
  EXPECT_EQ(errorOf([&] { archive.bytes("data.none", budget, {}); }), WordNetError::invalidExport);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(archive.bytes("data.noun", budget, stop.get_token()), OperationCancelled);
}

TEST_F(WordNetArchiveTest, DatabaseLines) {
  Members m = database();
  // A quoted part of the gloss becomes an example, and an unclosed quote runs to the end of the
  // line. A blank gloss leaves an empty group. On the last line the leading bars are ignored and
  // the gloss starts after the next bar, so the later one stays in the text: "a | b".
  m["data.noun"] =
      "  1 header\n"
      "00000001 00 n 01 w 0 000 | a gloss; \"one example\"; \"unclosed example\n"
      "00000002 00 n 01 x 0 000 | \t \n"
      "||00000003 00 n 01 y 0 000 | a | b\n";
  // Group keys carry the part of speech, so v:00000001 does not collide with n:00000001. The file
  // also has no header line, which is accepted.
  m["data.verb"] = "00000001 00 v 01 w 0 000 | same offset, another part of speech\n";
  m["index.noun"] =
      "  1 header\n"
      "big_dog n 2 1 @ 2 0 00000001 00000002\n"
      "w n 1 0 1 0 00000003\n";
  // The first word is the inflected form and the rest are its lemmas, so "big dogs" is added to
  // both "big dog" and "w". Underscores turn into spaces. "lonely" names no lemma and adds
  // nothing.
  m["noun.exc"] = "big_dogs big_dog w\nlonely\n";
  const WordNetContent c = WordNetArchive(zip("lines.zip", m)).read();
  EXPECT_EQ(c.title, "WordNet Database");
  EXPECT_EQ(c.groups.at("n:00000001"), (WordNetGroup{{"a gloss"}, {"one example", "unclosed example"}}));
  EXPECT_EQ(c.groups.at("n:00000002"), WordNetGroup{});
  EXPECT_EQ(c.groups.at("n:00000003"), (WordNetGroup{{"a | b"}, {}}));
  EXPECT_EQ(c.groups.at("v:00000001").definitions.at(0), "same offset, another part of speech");
  ASSERT_EQ(c.entries.size(), 5u);  // adj, adv, then the two nouns, then the verb
  EXPECT_EQ(c.entries[2], (WordNetEntry{{"big dog", "big dogs"}, "n", {"n:00000001", "n:00000002"}}));
  EXPECT_EQ(c.entries[3], (WordNetEntry{{"w", "big dogs"}, "n", {"n:00000003"}}));

  struct Bad {
    const char* name;
    const char* member;
    const char* text;
  };
  // An index line has six fixed fields plus its pointer symbols and offsets, and the counts must
  // match. The first case declares 6 + 1 + 3 = 10 fields and the second 6 + 4 + 2 = 12, but both
  // have nine. In the last case the third line repeats the offset of the first.
  for (const Bad& bad : {Bad{"synsetCountOff", "index.noun", "w n 3 1 @ 1 0 00000001 00000002\n"},
                         Bad{"pointerCountOff", "index.noun", "w n 2 4 @ 1 0 00000001 00000002\n"},
                         Bad{"tooFewFields", "index.noun", "w n 1 0 1\n"},
                         Bad{"satelliteInAdjectives", "index.adj", "w s 1 0 1 0 00000001\n"},
                         Bad{"noBar", "data.noun", "00000001 00 n 01 w 0 000 a gloss\n"},
                         Bad{"nothingAfterBar", "data.noun", "00000001 00 n 01 w 0 000 |\n"},
                         Bad{"offsetNotANumber", "data.noun", "0000x001 00 n | a gloss\n"},
                         Bad{"synsetTwice", "data.noun", "00000001 | a\n1 | b\n00000001 | c\n"}}) {
    // Starts from a fresh complete set and replaces one member, so the layout is still recognised
    // and the bad line is what gets refused.
    Members broken = database();
    broken[bad.member] = bad.text;
    EXPECT_EQ(errorOf([&] { WordNetArchive(zip(std::string(bad.name) + ".zip", broken)).read(); }),
              WordNetError::invalidExport)
        << bad.name;
  }
  // A well-formed index line of nine fields: two synsets, one pointer.
  Members nine = database();
  // Here 6 + 1 + 2 = 9 agrees with the line. The repeated offset is kept as two senses, not
  // merged. Entry 2 is the noun, after the adjective and the adverb.
  nine["index.noun"] = "w n 2 1 @ 2 0 00000001 00000001\n";
  EXPECT_EQ(WordNetArchive(zip("nine.zip", nine)).read().entries.at(2).senses,
            (std::vector<std::string>{"n:00000001", "n:00000001"}));
  // Header lines only: empty content, which the dictionary refuses.
  Members headers = database();
  // The names stay as they were, so the archive is still taken for a database; only the records
  // are gone.
  for (auto& [name, text] : headers) text = "  1 header\n";
  const fs::path empty = zip("headers.zip", headers);
  EXPECT_TRUE(WordNetArchive(empty).read().entries.empty());
  EXPECT_EQ(errorOf([&] { WordNetDictionary d(empty); }), WordNetError::invalidExport);
}

// Cut or damaged archives fail with a zip or WordNet error, never anything else.
TEST_F(WordNetArchiveTest, DamagedArchivesFailCleanly) {
  const std::vector<std::uint8_t> whole = testing::readBytes(zip("whole.zip", database()));
  // Catches just the two permitted exception types; anything else leaves the lambda and fails the
  // test. The dictionary is destroyed before the function returns, so the next call can overwrite
  // the same file.
  auto outcome = [&](const std::vector<std::uint8_t>& bytes) {
    testing::writeBytes(dir_ / "damaged.zip", bytes);
    try {
      WordNetDictionary d(dir_ / "damaged.zip");
      return std::string("opened");
    } catch (const codec::ZipException&) {
      return std::string("zip");
    } catch (const WordNetException&) {
      return std::string("wordnet");
    }
  };
  // Confirms that the undamaged bytes open, so the failures below are due to the cuts.
  EXPECT_EQ(outcome(whole), "opened");
  // Each length is below the full size, starting with an empty file. A zip keeps its central
  // directory at the end, so every cut loses part of the closing records.
  for (std::size_t n = 0; n < whole.size(); n += 7) {
    EXPECT_NE(outcome(std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))),
              "opened") << n;
  }
  for (std::size_t i = 0; i < whole.size(); i += 5) {
    std::vector<std::uint8_t> flipped = whole;
    // XOR with a non-zero value always changes the byte. The change may fall where it does no
    // harm, so "opened" is allowed here, unlike for the cut files.
    flipped[i] ^= 0x5A;
    outcome(flipped);  // any of the three outcomes; nothing else may escape
  }
}

}  // namespace
}  // namespace tarnwick::wordnet
