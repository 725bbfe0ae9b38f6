// Opening a ZIM archive from a snapshot of an earlier opening: the answers are those of an opening
// without it, a damaged snapshot is never believed, a changed archive is never answered from an
// old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "formats/zim/zim_dictionary.h"
#include "memory_openings.h"
#include "temp_dir.h"
#include "zim_sample.h"
#include "zim_writer.h"

namespace tarnwick::zim {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::TempDir;

using tarnwick::testing::MemoryOpenings;

std::string htmlOf(const dict::DictionaryEntry& entry) {
  return std::get<dict::EntryMarkup::Html>(entry.markup.body()).html;
}

// Everything a reader answers for `words` (exact, as prefixes), its headwords, count, icon and
// the resources at `paths`, as one comparable text.
std::string answers(const ZimDictionary& zim, const std::vector<std::string>& words,
                    const std::vector<std::string>& paths) {
  std::string out = std::to_string(zim.headwordCount()) + "\n";
  for (const auto& word : zim.allHeadwords()) out += "headword " + word + "\n";
  for (const auto& word : words) {
    for (const auto& entry : zim.lookupExact(word)) out += "entry " + entry.headwords.at(0) + " " + htmlOf(entry) + "\n";
    for (const auto& key : zim.prefixMatching(word.substr(0, 2), 20)) out += "prefix " + key + "\n";
  }
  for (const auto& path : paths) {
    if (const auto resource = zim.resourceForPath(path)) {
      out += "resource " + resource->mimeType + " " + std::string(resource->data.begin(), resource->data.end()) + "\n";
    }
  }
  if (const auto icon = zim.embeddedIconData()) out += "icon " + std::string(icon->begin(), icon->end()) + "\n";
  return out;
}

// Entries in URL order: articles, redirects (one to a text/plain entry), resources, two
// illustrations, a repeated URL; clusters stored and xz.
testing::ZimContents archiveContents() {
  testing::ZimContents contents;
  contents.mimeTypes = {"text/html; charset=utf-8", "image/png", "text/css", "text/plain"};
  contents.clusters = {{1, false, {"<p>apple</p>", "<p>green</p>", "<p>caps</p>", "<p>untitled</p>", "plain"}},
                       {4, false, {"PNG48", "PNG96", "ICO", "CSS", "FIRST", "SECOND"}}};
  contents.entries = {
      {'-', "favicon", "", 1, 1, 2},
      {'C', "Apple", "Apple", 0, 0, 0},
      {'C', "CAPS", "caps", 0, 0, 2},
      {'C', "Green_apple", "Green apple", 0, 0, 1},
      testing::ZimEntry::redirect('C', "Pomme", "Pomme", 1),
      testing::ZimEntry::redirect('C', "Text", "Prose", 8),
      {'C', "dup.png", "", 1, 1, 4},
      {'C', "dup.png", "", 1, 1, 5},
      {'C', "notes.txt", "", 3, 0, 4},
      {'C', "style.css", "", 2, 1, 3},
      {'C', "untitled_page", "", 0, 0, 3},
      {'M', "Illustration_96x96@1", "", 1, 1, 1},
      {'M', "Illustration_48x48@1", "", 1, 1, 0},
  };
  return contents;
}

using tarnwick::testing::wordNetHeadwords;

class ZimSnapshotTest : public ::testing::Test {
 protected:
  std::shared_ptr<const ZimDictionary> open(const fs::path& path) { return ZimDictionary::open(path, openings_.context()); }
  TempDir dir_;
  MemoryOpenings openings_;
};

TEST_F(ZimSnapshotTest, ASnapshotOpeningAnswersAsTheUsualOne) {
  struct Case {
    std::string name;
    fs::path path;
    std::vector<std::string> words;
    std::vector<std::string> paths;
  };
  const auto wordNet = wordNetHeadwords();
  ASSERT_GT(wordNet.size(), 5u);
  tarnwick::testing::writeBytes(dir_ / "made.zim", testing::writeZim(archiveContents()));
  std::vector<Case> cases = {
      {"WordNet headwords", tarnwick::testing::makeZimSample(dir_.path(), wordNet), wordNet, {"/" + wordNet[3], "nothing"}},
      {"redirects, resources, icon",
       dir_ / "made.zim",
       {"apple", "Green apple", "green_apple", "pomme", "prose", "caps", "untitled_page", "style.css", "none"},
       {"dup.png", "/style.css", "Text", "notes.txt", "missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openings_.forget();
    const std::string usual = answers(*ZimDictionary::open(c.path), c.words, c.paths);
    open(c.path);  // keeps its snapshot
    ASSERT_EQ(openings_.keptCount(), 1u);
    const int stores = openings_.stores();
    const auto restored = open(c.path);
    EXPECT_EQ(openings_.stores(), stores) << "the second opening came from the snapshot";
    EXPECT_EQ(answers(*restored, c.words, c.paths), usual);
    EXPECT_EQ(answers(*restored, c.words, c.paths), usual) << "asked again (the entries just read)";
    EXPECT_EQ(restored->articleURLIndices(), ZimDictionary::open(c.path)->articleURLIndices());
  }
}

TEST_F(ZimSnapshotTest, DamagedSnapshotsAreRebuiltAndNeverBelieved) {
  const std::vector<std::string> words = {"apple", "Äpfel", "dog", "dogs", "cat", "cats", "œuvre", "zebra"};
  const fs::path path = tarnwick::testing::makeZimSample(dir_.path(), words);
  // The headwords and words one byte away from them: a damaged key table must answer neither
  // with another article.
  std::vector<std::string> asked = words;
  for (const char* other : {"applf", "dogz", "cbt", "zebrb", "Äpfek"}) asked.emplace_back(other);
  const std::string usual = answers(*ZimDictionary::open(path), asked, {"dog"});
  open(path);
  const std::string good = openings_.only();
  const std::vector<std::string> damaged = tarnwick::testing::damagedCopies(good, 60, {0x01, 0x80, 0xFF}, 40);
  for (std::size_t d = 0; d < damaged.size(); ++d) {
    SCOPED_TRACE(d);
    openings_.only() = damaged[d];
    std::shared_ptr<const ZimDictionary> zim;
    ASSERT_NO_THROW(zim = open(path));
    // Every damaged snapshot fails its seal: the opening answers as the usual one and keeps a
    // whole snapshot in place of the damaged one.
    EXPECT_EQ(answers(*zim, asked, {"dog"}), usual);
    EXPECT_EQ(openings_.only(), good);
  }
}

TEST_F(ZimSnapshotTest, AChangedArchiveIsNotAnsweredFromTheOldSnapshot) {
  fs::path path = tarnwick::testing::makeZimSample(dir_.path(), {"apple", "pear"});
  open(path);
  ASSERT_EQ(openings_.keptCount(), 1u);
  path = tarnwick::testing::makeZimSample(dir_.path(), {"apple", "pear", "quince", "zucchini"});
  const auto changed = open(path);
  EXPECT_EQ(changed->allHeadwords(), (std::vector<std::string>{"apple", "pear", "quince", "zucchini"}));
  ASSERT_EQ(changed->lookupExact("quince").size(), 1u);
  EXPECT_EQ(htmlOf(changed->lookupExact("quince")[0]), "article of quince");
}

// Opened from a snapshot, an archive of more entries than the look-ups' table of recent articles
// has slots (so entries share slots), looked up from several threads, each word twice: every
// answer is the usual opening's.
TEST_F(ZimSnapshotTest, LookUpsFromThreadsAnswerAsTheUsualOpening) {
  const auto words = wordNetHeadwords(20);
  ASSERT_GT(words.size(), 5000u);
  const fs::path path = tarnwick::testing::makeZimSample(dir_.path(), words);
  const auto usual = ZimDictionary::open(path);
  open(path);  // keeps its snapshot
  const auto restored = open(path);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::size_t> order(words.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(t)));
      for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t k = 0; k < order.size(); k += 7) {
          const std::size_t i = order[k];
          std::string got;
          for (const auto& entry : restored->lookupExact(words[i])) {
            got += "entry " + entry.headwords.at(0) + " " + htmlOf(entry) + "\n";
          }
          std::string want;
          for (const auto& entry : usual->lookupExact(words[i])) {
            want += "entry " + entry.headwords.at(0) + " " + htmlOf(entry) + "\n";
          }
          wrong[t] += got == want && !got.empty() ? 0 : 1;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tarnwick::zim
