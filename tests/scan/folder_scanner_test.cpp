/*
 * Runs the folder walk over a fixture tree, the installed dictd folder and small temporary
 * folders, and checks which paths come back. The results also carry two flags, one for a walk that
 * was cancelled and one for a walk that reached its cap; a complete walk sets neither.
 */
#include "scan/folder_scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "scan_fixture.h"

namespace tarnwick::scan {
namespace {

using testing::DebianTree;

// The tree of real Debian dictionaries with a FIFO, a WordNet-named FIFO, a device link, a link
// loop, a hidden folder and a bundle: exactly the dictionaries, without blocking or looping.
TEST(FolderScanner, FindsExactlyTheDictionariesOfADebianTreeWithSpecialFiles) {
  DebianTree tree;
  const auto started = std::chrono::steady_clock::now();
  const auto result = scanFolder(tree.root);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The time is printed for information and not asserted, so a slow machine does not fail the
  // test.
  std::printf("scan of the fixture tree: %lld us\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()));
  EXPECT_EQ(tree.relative(result.items), tree.expected);
  EXPECT_EQ(result.items.size(), tree.expected.size()) << "every item once, however many links lead to it";
  EXPECT_FALSE(result.capped);
  EXPECT_FALSE(result.cancelled);
}

TEST(FolderScanner, InstalledDictdFolderGivesEveryIndexFileOnly) {
  const auto result = scanFolder("/usr/share/dictd");
  // Without this the loop below would pass on an empty result.
  ASSERT_FALSE(result.items.empty());
  for (const auto& item : result.items) EXPECT_EQ(item.extension(), ".index") << item;
  EXPECT_NE(std::find(result.items.begin(), result.items.end(), std::filesystem::path("/usr/share/dictd/devil.index")),
            result.items.end());
}

TEST(FolderScanner, CancelledWalkStopsAtOnce) {
  DebianTree tree;
  std::stop_source stop;
  // The stop is requested before the walk begins, so not even a first item may be returned.
  stop.request_stop();
  const auto result = scanFolder(tree.root, stop.get_token());
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.items.empty());
}

TEST(FolderScanner, CapEndsTheWalkWithANotice) {
  DebianTree tree;
  // The empty braces give a token that never stops, so the cap of 3 alone ends this walk.
  const auto result = scanFolder(tree.root, {}, 3);
  EXPECT_EQ(result.items.size(), 3u);
  EXPECT_TRUE(result.capped);
}

TEST(FolderScanner, MissingEmptyAndUnmatchedFoldersGiveNothing) {
  tarnwick::testing::TempDir temp;
  testing::touch(temp / "only" / "readme.txt");
  std::filesystem::create_directories(temp / "empty");
  // The last root is a regular file, not a folder; like the missing path it yields an empty
  // result.
  for (const auto& root : {temp / "missing", temp / "empty", temp / "only", temp / "only" / "readme.txt"}) {
    EXPECT_TRUE(scanFolder(root).items.empty()) << root;
  }
}

}  // namespace
}  // namespace tarnwick::scan
