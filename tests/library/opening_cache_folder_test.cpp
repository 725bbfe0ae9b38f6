/*
 * Exercises an on-disk cache that answers with stored bytes only when the source file's stamp, its
 * path and a kind string match what was stored. The fixture gives each test an empty directory and
 * one small source file; the tests stamp that source, store under the stamp and load again. Hits
 * are checked as well as misses, so that a miss can be put down to the one thing changed. Failed
 * stores and damaged files must show up as misses, not as exceptions.
 */
#include "indexes/opening_cache_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "text/fold.h"

namespace tarnwick::library {
namespace {
namespace fs = std::filesystem;

class OpeningCacheFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs apart. Tests within one process share the path, so the
    // directory is cleared before use as well as after.
    root_ = fs::temp_directory_path() / ("tarnwick-openings-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    source_ = root_ / "words.idx";
    write(source_, "some headwords");
  }
  void TearDown() override { fs::remove_all(root_); }
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before a caller stamps it.
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  fs::path root_;
  fs::path source_;
};

TEST_F(OpeningCacheFolderTest, AnswersOnlyForTheSameFileKindAndState) {
  const OpeningCacheFolder cache(root_ / "Openings");
  const auto stamp = dict::FileStamp::of(source_);
  ASSERT_TRUE(stamp);
  EXPECT_FALSE(cache.load(*stamp, source_, "kind-1"));
  // The explicit length 9 keeps the embedded null byte; without it the string would end at "snap".
  cache.store(*stamp, source_, "kind-1", std::string("snap\0shot", 9));
  EXPECT_EQ(cache.load(*stamp, source_, "kind-1"), std::string("snap\0shot", 9));
  EXPECT_FALSE(cache.load(*stamp, source_, "kind-2"));
  EXPECT_FALSE(cache.load(*stamp, root_ / "other.idx", "kind-1"));

  // The file rewritten with the same size: the change time differs, so the stamp does.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Both texts are 14 bytes long, so size cannot tell them apart.
  write(source_, "other headword");
  const auto changed = dict::FileStamp::of(source_);
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *stamp);
  EXPECT_FALSE(cache.load(*changed, source_, "kind-1"));

  // A damaged snapshot file (cut short) answers nothing; a new store replaces it.
  const fs::path file = cache.fileFor(source_, "kind-1");
  fs::resize_file(file, fs::file_size(file) - 1);
  // Loads with the original stamp, which still matches the stored one, so only the missing last
  // byte can explain the miss.
  EXPECT_FALSE(cache.load(*stamp, source_, "kind-1"));
  cache.store(*changed, source_, "kind-1", "again");
  EXPECT_EQ(cache.load(*changed, source_, "kind-1"), "again");
  for (const auto& entry : fs::directory_iterator(root_ / "Openings"))
    EXPECT_EQ(entry.path().extension(), ".open") << "a temporary file was left: " << entry.path();
}

// A snapshot written under another fold version holds keys folded by another rule: not used.
TEST_F(OpeningCacheFolderTest, ASnapshotOfAnotherFoldVersionIsNotUsed) {
  const OpeningCacheFolder cache(root_ / "Openings");
  const auto stamp = dict::FileStamp::of(source_);
  ASSERT_TRUE(stamp);
  cache.store(*stamp, source_, "kind-1", "keys");
  ASSERT_EQ(cache.load(*stamp, source_, "kind-1"), "keys");
  const fs::path file = cache.fileFor(source_, "kind-1");
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string current = std::to_string(text::kFoldVersion) + "/icu-";
  const std::size_t at = bytes.find(current);
  ASSERT_NE(at, std::string::npos);
  // With a fold version of 3, for example, "3/icu-" becomes "2/icu-".
  bytes.replace(at, current.size(), std::to_string(text::kFoldVersion - 1) + "/icu-");
  write(file, bytes);
  EXPECT_FALSE(cache.load(*stamp, source_, "kind-1"));
}

TEST_F(OpeningCacheFolderTest, StoringIntoAnUnwritablePlaceIsQuiet) {
  // A regular file as parent makes creating the folder fail whatever the user's permissions.
  write(root_ / "plain-file", "x");
  const OpeningCacheFolder cache(root_ / "plain-file" / "Openings");
  const auto stamp = dict::FileStamp::of(source_);
  cache.store(*stamp, source_, "kind-1", "bytes");
  EXPECT_FALSE(cache.load(*stamp, source_, "kind-1"));
}

TEST_F(OpeningCacheFolderTest, KeepsTheFolderWithinItsBudgetDroppingTheOldestFirst) {
  // Two 1000-byte payloads fit in 2500 bytes but three do not: the third store pushes out d0, the
  // fourth d1.
  const OpeningCacheFolder cache(root_ / "Openings", 2500);
  std::vector<fs::path> sources;
  for (int i = 0; i < 4; ++i) {
    sources.push_back(root_ / ("d" + std::to_string(i)));
    write(sources.back(), std::to_string(i));
    cache.store(*dict::FileStamp::of(sources.back()), sources.back(), "k", std::string(1000, 'x'));
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  EXPECT_FALSE(cache.load(*dict::FileStamp::of(sources[0]), sources[0], "k"));
  EXPECT_FALSE(cache.load(*dict::FileStamp::of(sources[1]), sources[1], "k"));
  EXPECT_TRUE(cache.load(*dict::FileStamp::of(sources[2]), sources[2], "k"));
  EXPECT_TRUE(cache.load(*dict::FileStamp::of(sources[3]), sources[3], "k"));
}

}  // namespace
}  // namespace tarnwick::library
