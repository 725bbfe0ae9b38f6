#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "small_disk.h"
#include "temp_dir.h"

namespace tarnwick::base {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void put(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A new file, a file replaced, and the permissions: the mode asked for, else the old file's.
TEST(AtomicFile, WritesANewFileAndReplacesAnOldOneKeepingItsMode) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "backup.json";
  ASSERT_FALSE(writeFileAtomically(target, "first"));
  EXPECT_EQ(contentOf(target), "first");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_FALSE(writeFileAtomically(target, "second, longer"));
  EXPECT_EQ(contentOf(target), "second, longer");
  EXPECT_EQ(modeOf(target), 0640u) << "a replaced file keeps its permissions";
  ASSERT_FALSE(writeFileAtomically(target, "", {.mode = 0600}));
  EXPECT_EQ(contentOf(target), "");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"backup.json"}) << "no temporary file is left";
}

// Failures other than space: the old file stays whole, nothing is left beside it, the failure
// names its step and the system's reason.
TEST(AtomicFile, AFailedReplaceOrAMissingFolderKeepsEverythingAsItWas) {
  testing::TempDir dir;
  const fs::path folderInPlace = dir.path() / "taken";
  fs::create_directories(folderInPlace / "inside");
  const auto replaced = writeFileAtomically(folderInPlace, "bytes");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->step, AtomicWriteFailure::Step::replace);
  EXPECT_TRUE(fs::is_directory(folderInPlace / "inside"));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"});

  const auto missing = writeFileAtomically(dir.path() / "no-such-folder" / "file", "bytes");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->step, AtomicWriteFailure::Step::create);
  EXPECT_EQ(missing->error, ENOENT);
  EXPECT_EQ(missing->reason(), "No such file or directory");
  EXPECT_EQ(missing->describe(dir.path() / "no-such-folder" / "file"),
            "cannot create a temporary file for file: No such file or directory");
}

// The fault this guards against: on a full disk a write that only buffered, then a rename, left
// an empty file in place of the old one. Every size fails with ENOSPC and the old file is whole.
TEST(AtomicFile, AFullDiskKeepsTheOldFileWholeAndSaysWhy) {
  testing::TempDir dir;
  testing::SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";
  const fs::path target = dir / "disk" / "old-backup.json";
  const std::string old = "{\"format\":\"tarnwick-backup\",\"version\":1}\n";
  put(target, old);
  disk.fill();
  for (const std::size_t size : {std::size_t{1}, std::size_t{43}, std::size_t{4096}, std::size_t{1} << 20}) {
    const auto failure = writeFileAtomically(target, std::string(size, 'n'));
    ASSERT_TRUE(failure) << size << " bytes were written to a full disk";
    EXPECT_EQ(failure->error, ENOSPC) << size;
    EXPECT_EQ(failure->reason(), "No space left on device");
    EXPECT_EQ(contentOf(target), old) << size;
    EXPECT_EQ(namesIn(dir / "disk"), (std::vector<std::string>{"filler", "old-backup.json"})) << size;
  }
  disk.free();
  ASSERT_FALSE(writeFileAtomically(target, "new"));
  EXPECT_EQ(contentOf(target), "new");
}

}  // namespace
}  // namespace tarnwick::base
