// A folder as the file system resolves it: links followed, ".." after a link taken to the parent
// of the link's target, a missing tail kept, one path for every spelling of one folder.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace tarnwick::base
