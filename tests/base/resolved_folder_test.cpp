// A folder as the file system resolves it: links followed, ".." after a link taken to the parent
// of the link's target, a missing tail kept, one path for every spelling of one folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/resolved_folder.h"
#include "temp_dir.h"

namespace tarnwick::base {
namespace {

namespace fs = std::filesystem;

TEST(ResolvedFolder, EverySpellingOfOneFolderResolvesToIt) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "disk" / "data");
  fs::create_directories(root / "elsewhere" / "inner");
  fs::create_directory_symlink(root / "disk", root / "linked");
  fs::create_directory_symlink(root / "elsewhere" / "inner", root / "disk" / "up");  // up/.. is elsewhere
  struct Case {
    fs::path given;
    fs::path expected;
  };
  const Case cases[] = {
      {root / "disk" / "data", root / "disk" / "data"},
      {root / "linked" / "data", root / "disk" / "data"},
      {root / "linked" / "data" / "", root / "disk" / "data"},
      {root / "linked" / "." / "data", root / "disk" / "data"},
      // The file system's "..": the parent of the link's target, not the folder the link is in.
      {root / "disk" / "up" / ".." / "inner", root / "elsewhere" / "inner"},
      {root / "linked" / "up" / ".." / "new" / "folder", root / "elsewhere" / "new" / "folder"},
      {root / "linked" / "missing" / "..", root / "disk"},  // a missing tail folded by text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolvedFolder(c.given), c.expected) << c.given;
  }
  // Relative to the working folder, without folding ".." by text first.
  const fs::path saved = fs::current_path();
  fs::current_path(root / "disk");
  EXPECT_EQ(resolvedFolder("up/../inner"), root / "elsewhere" / "inner");
  fs::current_path(saved);
}

// A store folder or file moved to another disk and linked in its place is followed to where it
// is, through an absolute or a relative link, a chain and a missing tail; the path that results
// names no link. A link another user owns is refused, named.
TEST(OwnLinksFollowed, TheUsersLinksAreFollowedAndAnotherUsersLinkIsRefused) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "data");
  fs::create_directories(root / "disk" / "libstore");
  fs::create_directories(root / "disk" / "files");
  fs::create_directory_symlink(root / "disk" / "libstore", root / "data" / "library");
  fs::create_directory_symlink("../disk/libstore", root / "data" / "relative");
  fs::create_symlink(root / "disk" / "files" / "Library.sqlite", root / "disk" / "libstore" / "Library.sqlite");
  fs::create_directory_symlink("library", root / "data" / "chain");
  struct Case {
    fs::path given;
    fs::path expected;
  };
  const Case cases[] = {
      {root / "data" / "plain" / "Library.sqlite", root / "data" / "plain" / "Library.sqlite"},
      {root / "data" / "library" / "Registry.sqlite", root / "disk" / "libstore" / "Registry.sqlite"},
      {root / "data" / "relative" / "Registry.sqlite", root / "disk" / "libstore" / "Registry.sqlite"},
      {root / "data" / "chain" / "Index", root / "disk" / "libstore" / "Index"},
      {root / "data" / "library" / "Library.sqlite", root / "disk" / "files" / "Library.sqlite"},
      {root / "data" / "library" / ".." / "data", root / "disk" / "data"},
      {root / "data" / "library", root / "disk" / "libstore"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ownLinksFollowed(c.given), c.expected) << c.given;
  }

  // Only root may give a link to another user (lchown); the refusal needs such a link.
  if (::geteuid() != 0) GTEST_SKIP() << "a link owned by another user needs root to make";
  const fs::path foreign = root / "data" / "foreign";
  fs::create_directory_symlink(root / "disk" / "libstore", foreign);
  ASSERT_EQ(::lchown(foreign.c_str(), 4242, 4242), 0);
  try {
    ownLinksFollowed(foreign / "Library.sqlite");
    ADD_FAILURE() << "another user's link was followed";
  } catch (const RefusedLink& refused) {
    EXPECT_EQ(refused.path(), foreign);
    EXPECT_NE(std::string(refused.what()).find(foreign.string() + " is owned by another user"), std::string::npos)
        << refused.what();
  }
}

}  // namespace
}  // namespace tarnwick::base
