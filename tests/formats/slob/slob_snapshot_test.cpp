// Opening a Slob dictionary from a snapshot of an earlier opening: the answers are those of an
// opening without it, a damaged snapshot is never believed, a changed file is never answered from
// an old one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "formats/slob/slob_dictionary.h"
#include "slob_sample.h"
#include "memory_openings.h"
#include "temp_dir.h"

namespace tarnwick::slob {
namespace {

namespace fs = std::filesystem;
using tarnwick::testing::TempDir;

using tarnwick::testing::MemoryOpenings;

// Everything the reader answers for `words` (exact, as prefixes, as resources), its headwords
// and counts, as one comparable text.
std::string answers(const SlobDictionary& slob, const std::vector<std::string>& words) {
  std::string out = std::to_string(slob.headwordCount()) + " " + std::to_string(slob.refCount()) + "\n";
  for (const auto& word : slob.allHeadwords()) out += "headword " + word + "\n";
  for (const auto r : slob.sortedRefs()) out += std::to_string(r) + " ";
  for (const auto& word : words) {
    for (const auto& entry : slob.lookupExact(word)) out += "entry " + entry.headwords.at(0) + " " + entry.markup.plainText() + "\n";
    for (const auto& key : slob.prefixMatching(word.substr(0, 2), 20)) out += "prefix " + key + "\n";
    if (const auto resource = slob.resourceForPath(word)) out += "resource " + resource->mimeType + "\n";
  }
  return out;
}

using tarnwick::testing::wordNetHeadwords;

class SlobSnapshotTest : public ::testing::Test {
 protected:
  std::shared_ptr<const SlobDictionary> open(const fs::path& path) { return SlobDictionary::open(path, openings_.context()); }
  TempDir dir_;
  MemoryOpenings openings_;
};

TEST_F(SlobSnapshotTest, ASnapshotOpeningAnswersAsTheUsualOne) {
  auto words = wordNetHeadwords();
  ASSERT_GT(words.size(), 5u);
  words.insert(words.end(), {"Äpfel", "apfel", "DOG", "nothing at all"});
  const fs::path path = tarnwick::testing::makeSlobSample(dir_.path(), words);
  const std::string usual = answers(*SlobDictionary::open(path), words);
  open(path);  // keeps its snapshot
  ASSERT_EQ(openings_.keptCount(), 1u);
  const auto restored = open(path);
  EXPECT_EQ(openings_.stores(), 1) << "the second opening came from the snapshot";
  EXPECT_EQ(answers(*restored, words), usual);
}

TEST_F(SlobSnapshotTest, DamagedSnapshotsAreRebuiltAndNeverBelieved) {
  const std::vector<std::string> words = {"apple", "Äpfel", "dog", "dogs", "cat", "cats", "œuvre", "zebra"};
  const fs::path path = tarnwick::testing::makeSlobSample(dir_.path(), words);
  // The headwords and words one byte away from them: a damaged key table must answer neither
  // with another article.
  std::vector<std::string> asked = words;
  for (const char* other : {"applf", "dogz", "cbt", "zebrb", "Äpfek"}) asked.emplace_back(other);
  const std::string usual = answers(*SlobDictionary::open(path), asked);
  open(path);
  const std::string good = openings_.only();
  const std::vector<std::string> damaged = tarnwick::testing::damagedCopies(good, 60, {0x01, 0x80, 0xFF}, 40);
  for (std::size_t d = 0; d < damaged.size(); ++d) {
    SCOPED_TRACE(d);
    openings_.only() = damaged[d];
    std::shared_ptr<const SlobDictionary> slob;
    ASSERT_NO_THROW(slob = open(path));
    // Every damaged snapshot fails its seal: the opening answers as the usual one and keeps a
    // whole snapshot in place of the damaged one.
    EXPECT_EQ(answers(*slob, asked), usual);
    EXPECT_EQ(openings_.only(), good);
  }
}

TEST_F(SlobSnapshotTest, AChangedFileIsNotAnsweredFromTheOldSnapshot) {
  fs::path path = tarnwick::testing::makeSlobSample(dir_.path(), {"apple", "pear"});
  open(path);
  ASSERT_EQ(openings_.keptCount(), 1u);
  path = tarnwick::testing::makeSlobSample(dir_.path(), {"apple", "pear", "quince", "zucchini"});
  const auto changed = open(path);
  EXPECT_EQ(changed->allHeadwords(), (std::vector<std::string>{"apple", "pear", "quince", "zucchini"}));
  ASSERT_EQ(changed->lookupExact("quince").size(), 1u);
}

}  // namespace
}  // namespace tarnwick::slob
