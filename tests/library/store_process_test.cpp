// The stores across processes: the product folder is held by one process at a time, and a
// process killed in the middle of its writes leaves every committed row readable and both files
// intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "library/history_store.h"
#include "library/library_store.h"
#include "library/product_folder.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

using testing::TempDir;

bool readFully(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeFully(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string integrity(sqlite::Database& db) {
  return db.read([](sqlite::Connection& c) {
    auto s = c.prepare("PRAGMA integrity_check");
    std::string result;
    while (s.step()) result += s.text(0);
    return result;
  });
}

// A child process holding the folder until it is told to go.
struct Holder {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;
};

Holder holdFolder(const std::filesystem::path& folder) {
  int down[2], up[2];
  EXPECT_EQ(::pipe(down), 0);
  EXPECT_EQ(::pipe(up), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    int status = 0;
    try {
      HistoryStore history(folder / kHistoryFileName);
      history.append("child", std::chrono::system_clock::now());
      const char ready = 'r';
      writeFully(up[1], &ready, 1);
      char go = 0;
      readFully(down[0], &go, 1);
    } catch (...) {
      status = 3;
    }
    ::_exit(status);
  }
  ::close(down[0]);
  ::close(up[1]);
  return Holder{pid, down[1], up[0]};
}

TEST(ProductFolderLock, ASecondProcessIsRefusedUntilTheFirstEnds) {
  TempDir dir;
  Holder child = holdFolder(dir.path());
  char ready = 0;
  ASSERT_TRUE(readFully(child.fromChild, &ready, 1));
  EXPECT_THROW(LibraryStore(dir / kRegistryFileName), ProductFolderInUse);
  EXPECT_THROW(HistoryStore(dir / kHistoryFileName), ProductFolderInUse);
  try {
    HistoryStore refused(dir / kHistoryFileName);
  } catch (const ProductFolderInUse& error) {
    EXPECT_NE(std::string(error.what()).find("in use by another"), std::string::npos);
    EXPECT_EQ(error.category(), base::ErrorCategory::unreadable);
  }
  // The refused opening wrote nothing: the registry file was never created.
  EXPECT_FALSE(std::filesystem::exists(dir / kRegistryFileName));

  const char go = 'g';
  ASSERT_TRUE(writeFully(child.toChild, &go, 1));
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(child.toChild);
  ::close(child.fromChild);

  // Gone: the folder is free again, and one process may hold both stores at once.
  HistoryStore history(dir / kHistoryFileName);
  LibraryStore registry(dir / kRegistryFileName);
  EXPECT_EQ(history.recentQueries(1).at(0), "child");
}

TEST(ProductFolderLock, AKilledHolderReleasesTheFolder) {
  TempDir dir;
  Holder child = holdFolder(dir.path());
  char ready = 0;
  ASSERT_TRUE(readFully(child.fromChild, &ready, 1));
  EXPECT_THROW(LibraryStore(dir / kRegistryFileName), ProductFolderInUse);
  ::kill(child.pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
  ::close(child.toChild);
  ::close(child.fromChild);
  EXPECT_NO_THROW(LibraryStore(dir / kRegistryFileName));
}

// A child forked from a process that holds the folder shares its memory and descriptors, but
// not its hold: opening a store there is refused as in any other process.
TEST(ProductFolderLock, AForkedChildDoesNotInheritTheHold) {
  TempDir dir;
  LibraryStore registry(dir / kRegistryFileName);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 1;
    try {
      HistoryStore history(dir / kHistoryFileName);
    } catch (const ProductFolderInUse&) {
      status = 0;
    } catch (...) {
      status = 2;
    }
    ::_exit(status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_NO_THROW(HistoryStore(dir / kHistoryFileName));  // this process still holds it
}

// The child records, after each committed write, how many writes have committed; the parent
// kills it with SIGKILL at a point that differs from round to round, then checks that every
// committed row is there, in order, and that both files pass SQLite's integrity check.
TEST(StoreDurability, SigkillDuringWritesLosesNoCommittedRow) {
  constexpr int kRounds = 20;
  constexpr std::int64_t kPlannedWrites = 10'000;
  std::mt19937 random(20261214);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    // Spread the kill points over the writes; the upper end is kept modest for the runtime.
    const std::int64_t killAfter = std::uniform_int_distribution<std::int64_t>(1, 1000)(random);
    int up[2];
    ASSERT_EQ(::pipe(up), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(up[0]);
      int status = 0;
      try {
        HistoryStore history(dir / kHistoryFileName);
        LibraryStore registry(dir / kRegistryFileName);
        registry.upsertGroup({"G", "group", 0});
        const StoredTime base = std::chrono::system_clock::now();
        for (std::int64_t i = 0; i < kPlannedWrites; ++i) {
          if (i % 2 == 0) {
            history.append("q" + std::to_string(i / 2), base + std::chrono::milliseconds(i));
          } else {
            RegisteredDictionaryRecord r;
            r.id = "D" + std::to_string(i / 2);
            r.mainPath = "/dictionaries/" + std::to_string(i / 2) + ".dsl";
            r.format = "dsl";
            r.sortOrder = i / 2;
            registry.upsert(r);
          }
          const std::int64_t committed = i + 1;
          if (!writeFully(up[1], &committed, sizeof committed)) break;
        }
      } catch (...) {
        status = 3;
      }
      ::_exit(status);
    }
    ::close(up[1]);
    std::int64_t committed = 0;
    std::int64_t value = 0;
    while (committed < killAfter && readFully(up[0], &value, sizeof value)) committed = value;
    ::kill(pid, SIGKILL);
    // Writes the child confirmed before it died.
    while (readFully(up[0], &value, sizeof value)) committed = value;
    ::close(up[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed, status " << status;
    ASSERT_GE(committed, std::min<std::int64_t>(killAfter, 1));

    HistoryStore history(dir / kHistoryFileName);
    LibraryStore registry(dir / kRegistryFileName);
    EXPECT_EQ(integrity(history.dbQueue()), "ok");
    EXPECT_EQ(integrity(registry.dbQueue()), "ok");
    const auto rows = history.orderedHistory();
    const auto dictionaries = registry.registered();
    // Every confirmed write is there; at most the one write in flight may be there too.
    const std::int64_t expectedRows = (committed + 1) / 2;
    const std::int64_t expectedDictionaries = committed / 2;
    ASSERT_GE(static_cast<std::int64_t>(rows.size()), expectedRows);
    ASSERT_LE(static_cast<std::int64_t>(rows.size()), expectedRows + 1);
    ASSERT_GE(static_cast<std::int64_t>(dictionaries.size()), expectedDictionaries);
    ASSERT_LE(static_cast<std::int64_t>(dictionaries.size()), expectedDictionaries + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].query, "q" + std::to_string(i));
    for (std::size_t i = 0; i < dictionaries.size(); ++i) ASSERT_EQ(dictionaries[i].id, "D" + std::to_string(i));
    ASSERT_EQ(registry.groups().size(), 1u);
    // Still writable after the crash.
    history.append("after", std::chrono::system_clock::now());
    registry.upsert({"after", "/after.dsl", "dsl"});
  }
}

}  // namespace
}  // namespace tarnwick::library
