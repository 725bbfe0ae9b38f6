#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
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
  EXPECT_EQ(missing->folder, fs::canonical(dir.path()) / "no-such-folder");
  EXPECT_EQ(missing->describe(dir.path() / "no-such-folder" / "file"),
            "cannot create a temporary file for file in " + missing->folder.string() + ": No such file or directory");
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


// A file the user chose that is a symbolic link is saved through it: the link stays, the file it
// names (at the end of a chain, relative or absolute, or not there yet) gets the new bytes in
// its own folder, keeping its permissions, with nothing left beside either.
TEST(AtomicFile, ASaveToALinkReplacesTheFileItNamesAndKeepsTheLink) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link (in "chosen") → what it names
    std::optional<std::string> old;                          // the named file's content, if any
  };
  const std::vector<Case> cases = {
      {"absolute", {{"backup.json", "@/kept/backup.json"}}, "old"},
      {"relative", {{"backup.json", "../kept/backup.json"}}, "old"},
      {"chain", {{"backup.json", "hop.json"}, {"hop.json", "../kept/backup.json"}}, "old"},
      {"named file not there yet", {{"backup.json", "../kept/backup.json"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    fs::create_directories(dir.path() / "chosen");
    fs::create_directories(dir.path() / "kept");
    const fs::path named = dir.path() / "kept" / "backup.json";
    if (c.old) {
      put(named, *c.old);
      ASSERT_EQ(::chmod(named.c_str(), 0640), 0);
    }
    for (const auto& [link, to] : c.links) {
      const std::string destination = to.starts_with('@') ? (dir.path() / to.substr(2)).string() : to;
      fs::create_symlink(destination, dir.path() / "chosen" / link);
    }
    const fs::path chosen = dir.path() / "chosen" / "backup.json";
    ASSERT_FALSE(writeFileAtomically(chosen, "new"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(chosen))) << "the link stays a link";
    EXPECT_EQ(contentOf(named), "new");
    if (c.old) {
      EXPECT_EQ(modeOf(named), 0640u);
    }
    EXPECT_EQ(namesIn(dir.path() / "kept"), std::vector<std::string>{"backup.json"});
    EXPECT_EQ(namesIn(dir.path() / "chosen").size(), c.links.size()) << "nothing left beside the link";
  }
}

// Runs `save` as another user when this one is root (whom no folder's mode stops), then comes back.
template <typename Save>
auto asUnprivilegedUser(Save&& save) {
  const bool root = ::geteuid() == 0;
  if (root) {
    EXPECT_EQ(::seteuid(65534), 0);  // nobody; the saved user stays root
  }
  auto result = save();
  if (root) {
    EXPECT_EQ(::seteuid(0), 0);
  }
  return result;
}

// A folder that refuses new files (mode 555): a file there that may be written is written in
// place, as the save promised; where it may not, or where there is no file, the failure names the
// folder that refused — for a save through a link, the folder of the file the link names.
TEST(AtomicFile, AFolderThatRefusesTheTemporaryFileIsNamedAndAWritableFileInItIsWrittenInPlace) {
  struct Case {
    const char* name;
    std::optional<mode_t> file;  // the file in the refusing folder, if any, and its mode
    bool throughLink;            // saved through a link in a writable folder
    bool saves;
  };
  const Case cases[] = {
      {"a writable file", 0666, false, true},
      {"a writable file through a link", 0666, true, true},
      {"a read-only file", 0444, false, false},
      {"no file", std::nullopt, false, false},
      {"no file, through a link", std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path refusing = fs::canonical(dir.path()) / "refusing";
    fs::create_directories(refusing);
    fs::create_directories(dir.path() / "open");
    ASSERT_EQ(::chmod((dir.path() / "open").c_str(), 0777), 0);
    const fs::path file = refusing / "export.json";
    if (c.file) {
      put(file, "the old export, longer than the new one");
      ASSERT_EQ(::chmod(file.c_str(), *c.file), 0);
    }
    ASSERT_EQ(::chmod(refusing.c_str(), 0555), 0);
    fs::path target = file;
    if (c.throughLink) {
      target = dir.path() / "open" / "export.json";
      fs::create_symlink(file, target);
    }
    const auto failure = asUnprivilegedUser([&] { return writeFileAtomically(target, "new"); });
    if (c.saves) {
      EXPECT_FALSE(failure) << failure->describe(target);
      EXPECT_EQ(contentOf(file), "new");
      EXPECT_EQ(modeOf(file), 0666u);
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->step, AtomicWriteFailure::Step::create);
      EXPECT_EQ(failure->error, EACCES);
      EXPECT_EQ(failure->folder, refusing);
      EXPECT_NE(failure->describe(target).find(refusing.string()), std::string::npos) << failure->describe(target);
      if (c.file) {
        EXPECT_EQ(contentOf(file), "the old export, longer than the new one");
      }
    }
    EXPECT_EQ(namesIn(refusing).size(), c.file ? 1u : 0u) << "nothing left beside the file";
    if (c.throughLink) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target))) << "the link stays a link";
    }
    ASSERT_EQ(::chmod(refusing.c_str(), 0755), 0);
  }
}

// Links in our own folders are not followed (the link is replaced, what it names untouched), and
// links that lead round in a circle fail with the system's reason, writing nothing.
TEST(AtomicFile, ALinkNotToBeFollowedIsReplacedAndALoopFails) {
  testing::TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere.txt";
  put(elsewhere, "theirs");
  const fs::path own = dir.path() / "facts.txt";
  fs::create_symlink(elsewhere, own);
  ASSERT_FALSE(writeFileAtomically(own, "ours", {.throughLink = false}));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(own)));
  EXPECT_EQ(contentOf(own), "ours");
  EXPECT_EQ(contentOf(elsewhere), "theirs");

  fs::create_symlink("b", dir.path() / "a");
  fs::create_symlink("a", dir.path() / "b");
  const auto loop = writeFileAtomically(dir.path() / "a", "bytes");
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->error, ELOOP);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a", "b", "elsewhere.txt", "facts.txt"}));
}

// A target whose name is as long as the system allows still saves: the temporary name beside it
// is cut to fit (at a character's start), never "File name too long".
TEST(AtomicFile, ANameOfAnyLegalLengthSaves) {
  std::string cyrillic = "x";
  while (cyrillic.size() + 2 <= 255) cyrillic += "ж";  // two bytes each: a cut lands inside one
  for (const std::string& name : {std::string(250, 'n'), std::string(255, 'n'), cyrillic}) {
    SCOPED_TRACE(name.size());
    testing::TempDir dir;
    ASSERT_FALSE(writeFileAtomically(dir.path() / name, "bytes"));
    EXPECT_EQ(contentOf(dir.path() / name), "bytes");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
  }
}

// The temporary files a killed save left are removed by the next save of the same file: only
// ours (by their name), of a process that is gone, and that no one holds locked.
TEST(AtomicFile, ASaveRemovesTheTemporaryFilesAKilledSaveLeft) {
  testing::TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  const std::string alive = std::to_string(::getppid());
  const std::vector<std::string> stale = {".backup.json." + gone + "-0-17.tmp", ".backup.json." + gone + "-3-9.tmp"};
  const std::vector<std::string> kept = {
      ".backup.json." + alive + "-0-17.tmp",    // its process still runs
      ".backup.json." + gone + "-1-5.tmp",      // held locked (a writer whose number means nothing here)
      ".backup.json." + gone + "-x-5.tmp",      // not a name of ours
      ".backup.json.old.tmp",                   // not a name of ours
      ".other.json." + gone + "-0-17.tmp",      // another file's
      "backup.json." + gone + "-0-17.tmp",      // not hidden: not ours
  };
  for (const auto& name : stale) put(dir.path() / name, "left");
  for (const auto& name : kept) put(dir.path() / name, "keep");
  const int held = ::open((dir.path() / kept[1]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  ASSERT_FALSE(writeFileAtomically(dir.path() / "backup.json", "new"));
  ::close(held);
  std::vector<std::string> expected = kept;
  expected.push_back("backup.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(dir.path()), expected);
}

}  // namespace
}  // namespace tarnwick::base
