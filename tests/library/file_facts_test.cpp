#include "indexes/file_facts.h"

#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "indexes/checkpointed_build.h"
#include "indexes/index_storage.h"
#include "small_disk.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Forgets the process's facts before and after a case, as a new process would start.
struct FreshFacts {
  FreshFacts() { FileFacts::resetForTesting(); }
  ~FreshFacts() { FileFacts::resetForTesting(); }
};

// Replaces a file's bytes through a new file renamed over it: a new inode, so a new stamp
// whatever the clock's granularity.
void replaceFile(const fs::path& path, std::string_view text) {
  testing::writeText(path.string() + ".new", text);
  fs::rename(path.string() + ".new", path);
}

TEST(FileFacts, AStartAfterTheFirstReadsNoDictionaryAgainUntilItChanges) {
  FreshFacts fresh;
  TempDir dir;
  const fs::path file = dir / "words.index";
  testing::writeText(file, std::string(300 * 1024, 'a') + std::string(300 * 1024, 'b'));
  const fs::path folder = dir / "Openings";
  FileFacts::keepIn(folder);

  const auto reads = SourceHash::fileReads();
  const auto hash = SourceHash::compute(file);
  const auto key = IndexKey::deriveForSourceAt(file);
  ASSERT_TRUE(hash && key);
  EXPECT_EQ(SourceHash::fileReads() - reads, 1u);
  EXPECT_TRUE(fs::exists(folder / FileFacts::kFileName));

  // The next process: nothing in memory, the folder read again; no whole-file read.
  FileFacts::resetForTesting();
  FileFacts::keepIn(folder);
  EXPECT_EQ(SourceHash::compute(file), hash);
  EXPECT_EQ(IndexKey::deriveForSourceAt(file), key);
  EXPECT_EQ(SourceHash::fileReads() - reads, 1u);

  // The same size with other bytes: another stamp, so both are computed again.
  replaceFile(file, std::string(300 * 1024, 'a') + std::string(300 * 1024, 'c'));
  const auto changedHash = SourceHash::compute(file);
  const auto changedKey = IndexKey::deriveForSourceAt(file);
  EXPECT_EQ(SourceHash::fileReads() - reads, 2u);
  EXPECT_NE(changedHash, hash);
  EXPECT_NE(changedKey, key);

  // Without a folder, facts last for the process only.
  FileFacts::resetForTesting();
  EXPECT_EQ(SourceHash::compute(file), changedHash);
  EXPECT_EQ(SourceHash::fileReads() - reads, 3u);
}

TEST(FileFacts, TheLatestFactOfAFileWinsWhenTheFileIsReadAgain) {
  FreshFacts fresh;
  TempDir dir;
  const fs::path folder = dir / "Openings";
  FileFacts::keepIn(folder);
  dict::FileStamp first{1, 2, 3, 4, 5};
  dict::FileStamp second = first;
  ++second.changedNs;
  const std::string a(64, 'a'), b(64, 'b');
  const fs::path file = dir / "words.index";
  FileFacts::remember(FileFacts::Fact::wholeFileHash, file, first, a);
  FileFacts::remember(FileFacts::Fact::wholeFileHash, file, second, b);
  FileFacts::remember(FileFacts::Fact::contentFingerprint, file, second, "3:" + a);

  FileFacts::resetForTesting();
  FileFacts::keepIn(folder);
  EXPECT_EQ(FileFacts::recall(FileFacts::Fact::wholeFileHash, file, second), b);
  EXPECT_FALSE(FileFacts::recall(FileFacts::Fact::wholeFileHash, file, first));
  EXPECT_EQ(FileFacts::recall(FileFacts::Fact::contentFingerprint, file, second), "3:" + a);
}

TEST(FileFacts, ADamagedFactsFileGivesOnlyItsWellFormedFacts) {
  FreshFacts fresh;
  TempDir dir;
  const fs::path file = dir / "words.index";
  testing::writeText(file, "some words");
  const auto stamp = dict::FileStamp::of(file);
  ASSERT_TRUE(stamp);
  const std::string hex(64, 'e');
  const auto line = [&](std::string_view kind, std::string_view value, std::string_view path) {
    return std::string(kind) + "\t" + std::to_string(stamp->device) + "\t" + std::to_string(stamp->inode) + "\t" +
           std::to_string(stamp->size) + "\t" + std::to_string(stamp->modifiedNs) + "\t" +
           std::to_string(stamp->changedNs) + "\t" + std::string(value) + "\t" + std::string(path) + "\n";
  };
  const std::string good = line("h", hex, file.string());
  struct Case {
    const char* what;
    std::string text;
    bool recalled;
  };
  const std::vector<Case> cases = {
      {"intact", "tarnwick-file-facts 1\n" + good, true},
      {"another header", "tarnwick-file-facts 2\n" + good, false},
      {"no header", good, false},
      {"the line cut", "tarnwick-file-facts 1\n" + good.substr(0, good.size() - 1), false},
      {"upper-case digits", "tarnwick-file-facts 1\n" + line("h", std::string(64, 'E'), file.string()), false},
      {"a short hash", "tarnwick-file-facts 1\n" + line("h", hex.substr(1), file.string()), false},
      {"an unknown kind", "tarnwick-file-facts 1\n" + line("x", hex, file.string()), false},
      {"a fingerprint's shape for a hash", "tarnwick-file-facts 1\n" + line("h", "10:" + hex, file.string()), false},
      {"garbage around a good line", "tarnwick-file-facts 1\n\t\t\n" + std::string(1000, '\t') + "\nnot a fact\n" + good +
                                         "h\t-1\tx\t\t\t\t\t\n",
       true},
      {"a stamp that is not a number", "tarnwick-file-facts 1\nh\tdev\t1\t2\t3\t4\t" + hex + "\t" + file.string() + "\n",
       false},
  };
  for (const Case& c : cases) {
    FileFacts::resetForTesting();
    const fs::path folder = dir / "Openings";
    fs::create_directories(folder);
    testing::writeText(folder / FileFacts::kFileName, c.text);
    FileFacts::keepIn(folder);
    EXPECT_EQ(FileFacts::recall(FileFacts::Fact::wholeFileHash, file, *stamp).has_value(), c.recalled) << c.what;
    // A fact is never answered for another stamp or another kind.
    dict::FileStamp other = *stamp;
    ++other.changedNs;
    EXPECT_FALSE(FileFacts::recall(FileFacts::Fact::wholeFileHash, file, other)) << c.what;
    EXPECT_FALSE(FileFacts::recall(FileFacts::Fact::contentFingerprint, file, *stamp)) << c.what;
  }

  // A file over the bound is not read at all.
  FileFacts::resetForTesting();
  testing::writeText(dir / "Openings" / FileFacts::kFileName,
                     "tarnwick-file-facts 1\n" + good + std::string(FileFacts::kMaxFileBytes, '\n'));
  FileFacts::keepIn(dir / "Openings");
  EXPECT_FALSE(FileFacts::recall(FileFacts::Fact::wholeFileHash, file, *stamp));
}

// On a full disk the facts file takes lines until its last page is full; the line that no
// longer fits is cut back, so that the first fact added once space is free is read whole at the
// next start (a cut line would have swallowed it), and a rewrite that cannot be written keeps the
// file as it was.
TEST(FileFacts, AFullDiskCutsNoLineIntoTheFile) {
  FreshFacts fresh;
  TempDir dir;
  testing::SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";
  const fs::path folder = dir / "disk" / "Openings";
  FileFacts::keepIn(folder);
  const auto fileAt = [&](int i) { return dir / ("dictionary-" + std::to_string(i) + ".index"); };
  const auto stampOf = [](int i) { return dict::FileStamp{1, static_cast<std::uint64_t>(i) + 1, 3, 4, 5}; };
  const std::string hash(64, 'a');
  FileFacts::remember(FileFacts::Fact::wholeFileHash, fileAt(0), stampOf(0), hash);
  disk.fill();
  for (int i = 1; i < 80; ++i) FileFacts::remember(FileFacts::Fact::wholeFileHash, fileAt(i), stampOf(i), hash);
  EXPECT_LT(fs::file_size(folder / FileFacts::kFileName), 80u * 100) << "the disk took every line";
  disk.free();
  FileFacts::remember(FileFacts::Fact::wholeFileHash, fileAt(100), stampOf(100), hash);

  FileFacts::resetForTesting();
  FileFacts::keepIn(folder);
  EXPECT_EQ(FileFacts::recall(FileFacts::Fact::wholeFileHash, fileAt(0), stampOf(0)), hash);
  EXPECT_EQ(FileFacts::recall(FileFacts::Fact::wholeFileHash, fileAt(100), stampOf(100)), hash)
      << "the fact written once space was free joined a cut line";
}

}  // namespace
}  // namespace tarnwick::library
