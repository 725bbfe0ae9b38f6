// The single-instance socket's private folder, the check of what lies at the socket's path, the
// lock beside it and the peer's user. Another user is played by checking against a user id that
// is not ours: what we made then belongs to "someone else".
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shell/instance_folder.h"
#include "shell/instance_lock.h"
#include "shell/peer_credentials.h"
#include "temp_dir.h"

namespace tarnwick::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const uid_t kUs = ::geteuid();
// An id that differs from ours is enough, because the checks compare the owner on disk with the id
// they are given. No second account or root is needed.
const uid_t kSomeoneElse = kUs + 4242;

// The mode is set by chmod, since the umask would trim the one given at creation. The assertion
// returns from this helper only, not from the calling test.
void makeFolder(const fs::path& folder, mode_t mode) {
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

struct FolderCase {
  const char* name;
  std::function<void(const fs::path& temp)> prepare;  // in the temporary folder; "runtime" is XDG_RUNTIME_DIR
  bool runtimeSet;
  // The user the choice is made for. What the test creates belongs to kUs in every case, so
  // kSomeoneElse makes those same folders foreign.
  uid_t user;
  const char* expected;  // "runtime", "own" (<temp>/tarnwick-<user>) or "" (none)
};

TEST(InstanceFolder, OnlyAPrivateFolderOfTheUserIsChosen) {
  const std::string own = "tarnwick-";
  // The runtime folder is taken only if it is a real folder, not a link, owned by the user and
  // closed to everyone else. Otherwise the user's own folder under the temporary one is tried by
  // the same rules. If that fails too there is no third choice, and the result is no folder.
  const FolderCase cases[] = {
      {"runtime folder private", [](const fs::path& t) { makeFolder(t / "runtime", 0700); }, true, kUs, "runtime"},
      {"runtime folder unset", [](const fs::path&) {}, false, kUs, "own"},
      {"runtime folder missing", [](const fs::path&) {}, true, kUs, "own"},
      {"runtime folder open to all", [](const fs::path& t) { makeFolder(t / "runtime", 0777); }, true, kUs, "own"},
      {"runtime folder readable by the group", [](const fs::path& t) { makeFolder(t / "runtime", 0750); }, true, kUs, "own"},
      {"runtime folder a link to a private one",
       [](const fs::path& t) {
         makeFolder(t / "private", 0700);
         fs::create_directory_symlink(t / "private", t / "runtime");
       },
       true, kUs, "own"},
      {"runtime folder a file", [](const fs::path& t) { std::ofstream(t / "runtime") << "x"; }, true, kUs, "own"},
      {"own folder made by a start before", [](const fs::path& t) { makeFolder(t / ("tarnwick-" + std::to_string(kUs)), 0700); },
       false, kUs, "own"},
      {"own folder made by another user first", [](const fs::path&) {}, false, kSomeoneElse, ""},
      {"runtime folder and own folder of another user", [](const fs::path& t) { makeFolder(t / "runtime", 0700); }, true,
       kSomeoneElse, ""},
      {"own folder open to all",
       [](const fs::path& t) { makeFolder(t / ("tarnwick-" + std::to_string(kUs)), 0777); }, false, kUs, ""},
      {"own folder a link to a private folder",
       [](const fs::path& t) {
         makeFolder(t / "private", 0700);
         fs::create_directory_symlink(t / "private", t / ("tarnwick-" + std::to_string(kUs)));
       },
       false, kUs, ""},
      {"own folder a dangling link",
       [](const fs::path& t) { fs::create_directory_symlink(t / "nowhere", t / ("tarnwick-" + std::to_string(kUs))); }, false,
       kUs, ""},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a new temporary folder, so nothing prepared for one can decide another.
    tarnwick::testing::TempDir temp;
    c.prepare(temp.path());
    const fs::path runtime = temp / "runtime";
    // An unset variable is passed as an empty string.
    const InstanceFolder choice = chooseInstanceFolder(c.runtimeSet ? runtime.string() : std::string(), temp.path(), c.user);
    const std::string expected = c.expected;
    if (expected == "runtime") {
      EXPECT_EQ(choice.folder, runtime);
      EXPECT_EQ(choice.refusal, "");
    } else if (expected == "own") {
      const fs::path ownFolder = temp / (own + std::to_string(c.user));
      EXPECT_EQ(choice.folder, ownFolder);
      // An unset runtime folder is no refusal, so the text stays empty. A runtime folder that was
      // set but passed over leaves a reason, even though a folder was found.
      EXPECT_EQ(choice.refusal.empty(), !c.runtimeSet) << "a refused runtime folder is named in the log";
      EXPECT_EQ(privateFolderProblem(ownFolder, c.user), FolderProblem::none);
    } else {
      EXPECT_TRUE(choice.folder.empty()) << choice.folder;
      // Ending with no folder must come with a reason.
      EXPECT_NE(choice.refusal, "");
    }
  }
}

TEST(InstanceFolder, AFolderThatFailsTheCheckIsLeftAsItWas) {
  tarnwick::testing::TempDir temp;
  const fs::path own = temp / ("tarnwick-" + std::to_string(kUs));
  // Ours, but open to all: the owner is right and only the mode makes it fail.
  makeFolder(own, 0777);
  std::ofstream(own / "planted") << "x";
  EXPECT_TRUE(chooseInstanceFolder("", temp.path(), kUs).folder.empty());
  struct stat status {};
  // lstat reads the entry itself, so a link put in its place would not pass for the folder.
  ASSERT_EQ(::lstat(own.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0777u) << "never repaired";
  EXPECT_TRUE(fs::exists(own / "planted")) << "never emptied";
}

// A long $TMPDIR or $XDG_RUNTIME_DIR would put the socket past the bytes a socket's path may
// hold: such a folder is passed over (the log says why) and the socket stays short.
TEST(InstanceFolder, TheSocketsPathStaysShortWhateverTheFoldersAre) {
  tarnwick::testing::TempDir temp;
  // sun_path holds 108 bytes on Linux, so 90 characters for one folder leave too little for the
  // rest of the path and the socket's name.
  const fs::path deep = temp / std::string(90, 'd');
  // Both folders are private and ours, which leaves the length as the only reason to pass them
  // over.
  makeFolder(deep, 0700);
  const fs::path runtime = deep / "runtime";
  makeFolder(runtime, 0700);
  const InstanceFolder choice = chooseInstanceFolder(runtime.string(), deep, kUs);
  EXPECT_NE(choice.folder, runtime);
  EXPECT_FALSE(fs::exists(deep / ("tarnwick-" + std::to_string(kUs)))) << "nothing made where the socket cannot be";
  EXPECT_NE(choice.refusal.find("too long"), std::string::npos) << choice.refusal;
  // The fallback lies in the real /tmp, outside the test's control. If the folder there cannot be
  // used, no folder is a valid outcome as well.
  if (!choice.folder.empty()) {
    EXPECT_EQ(choice.folder, fs::path("/tmp") / ("tarnwick-" + std::to_string(kUs)));
    // The 1 is the slash between folder and socket name.
    EXPECT_LE(choice.folder.string().size() + 1 + kLongestSocketName, kLongestSocketPath);
  }
}

TEST(InstanceFolder, WhatLiesAtTheSocketsPath) {
  tarnwick::testing::TempDir temp;
  const fs::path socketPath = temp / "listening.socket";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating null that strcpy writes below.
  ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::ofstream(temp / "file") << "left by a dead instance";
  fs::create_symlink(socketPath, temp / "link");

  EXPECT_EQ(checkSocketEntry(temp / "nothing", kUs), SocketEntry::missing);
  EXPECT_EQ(checkSocketEntry(socketPath, kUs), SocketEntry::ours);
  // A plain file of ours in the socket's place may be replaced, so a leftover does not block a
  // start.
  EXPECT_EQ(checkSocketEntry(temp / "file", kUs), SocketEntry::replaceable);
  EXPECT_EQ(checkSocketEntry(temp / "link", kUs), SocketEntry::replaceable) << "the link, not what it names";
  for (const char* name : {"listening.socket", "file", "link"}) {
    // Ownership outranks the type of entry: for another user even the live socket, the file and
    // the link are all foreign.
    EXPECT_EQ(checkSocketEntry(temp / name, kSomeoneElse), SocketEntry::foreign) << name;
  }

  // Both ends of a connection see the user the other runs as.
  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The connection waits in the listener's backlog, so connect returns before accept is called and
  // one thread can play both ends.
  ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const int accepted = ::accept(listener, nullptr, nullptr);
  EXPECT_EQ(peerUser(client), kUs);
  EXPECT_EQ(peerUser(accepted), kUs);
  const int file = ::open((temp / "file").c_str(), O_RDONLY | O_CLOEXEC);
  // A plain file has no peer and -1 is no descriptor; both give no user instead of some default
  // id.
  EXPECT_EQ(peerUser(file), std::nullopt);
  EXPECT_EQ(peerUser(-1), std::nullopt);
  for (const int fd : {client, accepted, listener, file}) ::close(fd);
}

TEST(InstanceLock, OnlyALiveLockHoldsAStartBack) {
  tarnwick::testing::TempDir temp;
  const fs::path path = temp / "instance.lock";
  std::ofstream(path) << "1\ntarnwick\nhost\n";  // a process id of an older build's lock: never read
  {
    // A wait of zero makes a taken lock report busy at once.
    const InstanceLock lock(path, kUs, 0ms);
    EXPECT_EQ(lock.state(), InstanceLock::State::held) << lock.problem();
    // Busy even within one process, so the lock has to belong to the open file. A POSIX record
    // lock belongs to the process and would be granted again here.
    const InstanceLock second(path, kUs, 0ms);
    EXPECT_EQ(second.state(), InstanceLock::State::busy) << "held by the first";
  }
  const InstanceLock afterwards(path, kUs, 0ms);
  EXPECT_EQ(afterwards.state(), InstanceLock::State::held) << "released with its holder";
  EXPECT_TRUE(fs::exists(path)) << "the file stays: removing it would let two starts lock two files";

  // A holder that lets go while another start waits.
  tarnwick::testing::TempDir other;
  // Held by pointer so that the lock can be released at a chosen moment below.
  auto holder = std::make_unique<InstanceLock>(other / "instance.lock", kUs, 0ms);
  ASSERT_EQ(holder->state(), InstanceLock::State::held);
  // Starts with a value the test does not expect, so a waiter that never gets the lock cannot
  // pass.
  InstanceLock::State waited = InstanceLock::State::refused;
  // The waiter may start before or after the release, and both orders must end with the lock held.
  // The 60 seconds are only an upper limit.
  std::thread waiter([&] { waited = InstanceLock(other / "instance.lock", kUs, 60s).state(); });
  holder.reset();
  // The thread writes `waited`, so it is read only after the join.
  waiter.join();
  EXPECT_EQ(waited, InstanceLock::State::held);
}

TEST(InstanceLock, AFileThatIsNotAPlainFileOfTheUserIsRefusedAtOnce) {
  tarnwick::testing::TempDir temp;
  std::ofstream(temp / "ours.lock") << "";
  std::ofstream(temp / "target") << "";
  fs::create_symlink(temp / "target", temp / "link.lock");
  fs::create_directory(temp / "folder.lock");
  // Opening a FIFO can block until the other end is opened, so a start must not get stuck on one.
  ASSERT_EQ(::mkfifo((temp / "fifo.lock").c_str(), 0600), 0);
  const struct {
    const char* name;
    uid_t user;
  } cases[] = {{"ours.lock", kSomeoneElse}, {"link.lock", kUs}, {"folder.lock", kUs}, {"fifo.lock", kUs}};
  for (const auto& c : cases) {
    // The wait is meant for a busy lock. With 60 seconds allowed, a refusal that was retried
    // instead of returned would show as a very slow test.
    const InstanceLock lock(temp / c.name, c.user, 60s);
    EXPECT_EQ(lock.state(), InstanceLock::State::refused) << c.name;
    EXPECT_NE(lock.problem(), "") << c.name;
  }
}

// The socket and its lock are named after the data folder, so every way of writing one folder must
// give one name (else a second start through a link opens a second window on a locked library),
// and two folders two names. A folder not made yet is named by its resolved path.
TEST(InstanceKey, EverySpellingOfOneFolderIsOneName) {
  tarnwick::testing::TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data);
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(data, dir / "link");
  // The target is relative to the link's own folder, not to the working folder.
  fs::create_directory_symlink("data", dir / "relative-link");
  fs::create_directory_symlink(dir / "link", dir / "link-to-link");
  fs::create_directory_symlink(dir.path(), dir / "parent-link");
  fs::create_directories(dir / "deep" / "inner");
  fs::create_directory_symlink(dir / "deep" / "inner", dir / "inner-link");
  const fs::path mounted = dir / "mounted";
  fs::create_directories(mounted);
  // A bind mount shows the same folder under a path that contains no link, so resolving the path
  // alone cannot match it. Without the right to mount, this one spelling is left out.
  const bool bound = ::mount(data.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) == 0;

  // The working folder belongs to the whole process. It is put back at the end so that later tests
  // do not run in a folder that has been removed.
  const fs::path previous = fs::current_path();
  fs::current_path(dir / "elsewhere");
  struct Spelling {
    const char* name;
    fs::path path;
  };
  // Appending an empty path adds a trailing slash. The relative spellings start from "elsewhere",
  // where ".." is the test's folder.
  std::vector<Spelling> spellings = {
      {"a trailing slash", data / ""},
      {"a dot", data / "."},
      {"a way back", dir / "elsewhere" / ".." / "data"},
      {"a link", dir / "link"},
      {"a link and a slash", dir / "link" / ""},
      {"a relative link", dir / "relative-link"},
      {"a link to a link", dir / "link-to-link"},
      {"a link to its parent", dir / "parent-link" / "data"},
      {"relative to the working folder", fs::path("..") / "data"},
      {"relative through a link", fs::path("..") / "link" / "."},
  };
  if (bound) spellings.push_back({"a bind mount", mounted});
  for (const Spelling& s : spellings) {
    EXPECT_EQ(instanceKey(s.path), instanceKey(data)) << s.name << ": " << s.path;
  }
  // The opposite rule: a different folder, whether it exists or not, must give a different key.
  EXPECT_NE(instanceKey(dir / "elsewhere"), instanceKey(data));
  EXPECT_NE(instanceKey(dir / "later"), instanceKey(data));
  EXPECT_EQ(instanceKey(dir / "later" / ""), instanceKey(dir / "later")) << "a folder not made yet";
  // inner-link leads to deep/inner, ".." from there is deep, so the result is deep/later. Folding
  // ".." in the text first would give "later" beside the link, which is another folder.
  EXPECT_EQ(instanceKey(dir / "inner-link" / ".." / "later"), instanceKey(dir / "deep" / "later"))
      << "the link resolved before \"..\" is folded";
  EXPECT_EQ(instanceKey(dir / "parent-link" / "later"), instanceKey(dir / "later"));
  EXPECT_EQ(instanceKey(fs::path("..") / "later"), instanceKey(dir / "later"));
  // An empty path names no folder and gives an empty key, not that of the working folder.
  EXPECT_EQ(instanceKey(fs::path()), "");
  fs::current_path(previous);
  // Unmounted before the temporary folder is cleaned up, because a mount point cannot be removed.
  if (bound) ::umount(mounted.c_str());
  if (!bound) GTEST_LOG_(INFO) << "no bind mount here (needs root): that spelling was not tried";
}

}  // namespace
}  // namespace tarnwick::shell
