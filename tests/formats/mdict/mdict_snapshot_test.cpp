// Opening an article file from its snapshot (dict/opening_cache.h): the reader answers exactly as
// after the full parse (look-ups with redirects, completions, the headword list, records by
// position, resource paths, records whose offsets make no range), never believes a damaged
// snapshot, never answers a changed file from an old one, and keeps none for resource files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "formats/mdict/mdict_dictionary.h"
#include "mdict_test_support.h"
#include "memory_openings.h"
#include "temp_dir.h"

namespace tarnwick::mdict {
namespace {

namespace w = testing::mdict_writer;
using testing::MemoryOpenings;

// FreeDict articles when installed, generated words otherwise (enough for many snapshot blocks
// either way), then case and accent variants, repeats, a word folding to nothing and redirects:
// to a word, in a loop, to nothing the file holds.
std::vector<w::Record> records(bool utf16) {
  std::vector<std::pair<std::string, std::string>> articles;
  for (const auto& a : test::freedictArticles(2500, 40)) articles.emplace_back(a.headword, "<div>" + a.text + "</div>");
  for (int i = 0; articles.size() < 1200; ++i) {
    articles.emplace_back("word " + std::to_string(i * 7 % 900), "<p>article " + std::to_string(i) + "</p>");
  }
  for (const char* word : {"Résumé", "resume", "RESUME", "straße", "Strasse", "日本語", "-", "a"})
    articles.emplace_back(word, std::string("<p>about ") + word + "</p>");
  articles.emplace_back("colour", "@@@LINK=color");
  articles.emplace_back("color", "<p>colour, hue</p>");
  articles.emplace_back("Colour", "@@@LINK=colour");
  articles.emplace_back("grey", "@@@LINK=nothing such");
  articles.emplace_back("ring", "@@@LINK=cycle\r\n");
  articles.emplace_back("cycle", "@@@LINK=ring");
  std::vector<w::Record> out;
  for (const auto& [headword, text] : articles) out.push_back({headword, w::recordText(text, utf16)});
  return out;
}

void expectSameReader(const MDictDictionary& parsed, const MDictDictionary& reopened,
                      std::vector<std::string> words) {
  for (const char* word : {"colour", "COLOR", "ring", "cycle", "grey", "resume", "STRASSE", "-", "b", "d"})
    words.emplace_back(word);
  testing::expectSameAnswers(parsed, reopened, words);
  EXPECT_EQ(reopened.prefixMatching("w", 2000), parsed.prefixMatching("w", 2000));
  EXPECT_EQ(reopened.prefixMatching("c", 3), parsed.prefixMatching("c", 3));
  EXPECT_EQ(reopened.declaredKeyCount(), parsed.declaredKeyCount());
  EXPECT_EQ(reopened.declaredKeyBlockCount(), parsed.declaredKeyBlockCount());
  EXPECT_EQ(reopened.recordSection(), parsed.recordSection());
  EXPECT_EQ(reopened.header().title, parsed.header().title);
  for (const std::string path : {"color", "\\color", "Résumé", "no such"}) {
    const auto a = parsed.resourceForPath(path);
    const auto b = reopened.resourceForPath(path);
    ASSERT_EQ(b.has_value(), a.has_value()) << path;
    if (a) {
      EXPECT_EQ(b->data, a->data) << path;
    }
  }
  EXPECT_EQ(reopened.keys(), parsed.keys());
  const auto textOf = [](const MDictDictionary& dictionary, std::int64_t i) -> std::string {
    try {
      return dictionary.recordText(i);
    } catch (const MDictError& error) {
      return "error: " + error.description();
    }
  };
  for (std::int64_t i : {std::int64_t{0}, std::int64_t{1}, static_cast<std::int64_t>(parsed.keys().size()) - 1,
                         static_cast<std::int64_t>(parsed.keys().size())})
    EXPECT_EQ(textOf(reopened, i), textOf(parsed, i)) << i;
}

TEST(MDictSnapshot, AnswersAsTheParse) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    w::Written file;
  };
  std::vector<Case> cases;
  {
    w::Options o;
    o.keysPerBlock = 100;
    o.recordBlockBytes = 8 * 1024;
    cases.push_back({"utf8-zlib", w::write(records(false), o)});
    o.encrypted = "2";
    o.keyBlockType = 0;
    cases.push_back({"enciphered", w::write(records(false), o)});
    o.encrypted = "0";
    o.encoding = "UTF-16";
    o.utf16Keys = true;
    o.recordBlockType = 0;
    cases.push_back({"utf16-stored", w::write(records(true), o)});
    o = w::Options{};
    o.format = "";  // raw text records
    cases.push_back({"raw-text", w::write(records(false), o)});
  }
  // Offsets that go back: "b" has no valid range and answers an unavailable entry either way.
  {
    const std::string text = "alpha beta gamma";
    cases.push_back({"offsets-back", w::writeRaw({{"a", 0}, {"b", 10}, {"c", 5}, {"d", 8}, {"B", 12}},
                                                 {w::Bytes(text.begin(), text.end())}, w::Options{})});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.path() / (std::string(c.name) + ".mdx");
    testing::writeBytes(file, c.file.bytes);
    MemoryOpenings openings;
    const auto parsed = MDictDictionary::open(file);
    const auto first = MDictDictionary::open(file, openings.context());
    EXPECT_FALSE(first->isFromSnapshot());
    ASSERT_EQ(openings.stores(), 1);
    // The opening that kept the snapshot folded the keys once and looks up without folding again.
    EXPECT_EQ(first->lookupExact("colour").size(), parsed->lookupExact("colour").size());
    EXPECT_EQ(first->keyMapBuildCount(), 0);
    const auto reopened = MDictDictionary::open(file, openings.context());
    ASSERT_TRUE(reopened->isFromSnapshot());
    EXPECT_EQ(openings.stores(), 1);
    EXPECT_EQ(reopened->headwordCount(), parsed->headwordCount());
    // Look-ups and completions come from the snapshot alone: nothing is folded.
    EXPECT_EQ(reopened->prefixMatching("co", 10), parsed->prefixMatching("co", 10));
    EXPECT_EQ(reopened->keyMapBuildCount(), 0);
    expectSameReader(*parsed, *reopened, testing::sampleWords(parsed->allHeadwords(), 300));
  }
}

TEST(MDictSnapshot, DamagedSnapshotsAreNeverBelieved) {
  testing::TempDir dir;
  const auto file = dir.path() / "generated.mdx";
  w::Options o;
  o.keysPerBlock = 50;
  testing::writeBytes(file, w::write(records(false), o).bytes);
  const auto parsed = MDictDictionary::open(file);
  const auto words = testing::sampleWords(parsed->allHeadwords(), 30);
  MemoryOpenings openings;
  testing::forEachDamagedSnapshotOpening(
      openings, [&](const dict::OpenContext& context) { return MDictDictionary::open(file, context); }, 61,
      [&](const MDictDictionary& reopened) {
        EXPECT_EQ(reopened.title(), parsed->title());
        testing::expectSameAnswers(*parsed, reopened, words);
        EXPECT_EQ(reopened.lookupExact("colour").size(), 1u);
      });
}

TEST(MDictSnapshot, ChangedFileIsNotAnsweredFromAnOldSnapshotAndResourcesKeepNone) {
  testing::TempDir dir;
  MemoryOpenings openings;
  const auto file = dir.path() / "small.mdx";
  testing::writeBytes(file, w::write({{"alpha", w::recordText("first")}, {"beta", w::recordText("second")}}).bytes);
  MDictDictionary::open(file, openings.context());
  ASSERT_EQ(openings.stores(), 1);
  testing::writeBytes(file, w::write({{"alpha", w::recordText("first again")},
                                      {"gamma", w::recordText("third")},
                                      {"delta", w::recordText("fourth")}})
                                .bytes);
  const auto changed = MDictDictionary::open(file, openings.context());
  EXPECT_FALSE(changed->isFromSnapshot());
  EXPECT_EQ(changed->lookupExact("gamma").size(), 1u);
  EXPECT_TRUE(changed->lookupExact("beta").empty());
  EXPECT_EQ(changed->headwordCount(), 3u);
  const auto reopened = MDictDictionary::open(file, openings.context());
  EXPECT_TRUE(reopened->isFromSnapshot());
  testing::expectSameAnswers(*MDictDictionary::open(file), *reopened, {"alpha", "beta", "gamma", "delta", "d"});

  // A resource file is looked up by exact path, never folded: no snapshot to skip anything with.
  const auto mdd = dir.path() / "small.mdd";
  w::Options resources;
  resources.encoding = "";
  resources.format = "";
  resources.utf16Keys = true;
  testing::writeBytes(mdd, w::write({{"\\img\\a.png", test::tinyPng()}}, resources).bytes);
  const int before = openings.stores();
  const auto resourceFile = MDictDictionary::open(mdd, openings.context());
  EXPECT_FALSE(resourceFile->isFromSnapshot());
  EXPECT_EQ(openings.stores(), before);
  ASSERT_TRUE(resourceFile->resourceForPath("img/a.png"));
  EXPECT_EQ(resourceFile->resourceForPath("img/a.png")->data, test::tinyPng());
}

}  // namespace
}  // namespace tarnwick::mdict
