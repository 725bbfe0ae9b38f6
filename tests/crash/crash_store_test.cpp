// The store: private folder and files, the size limit, pruning by age, count and size, names that
// must match their event, re-sanitising on read, and identifiers that cannot reach another path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>
#include <system_error>

#include <nlohmann/json.hpp>

#include "crash/crash_store.h"
#include "small_disk.h"
#include "temp_dir.h"

namespace tarnwick::crash {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = HostCrashStore::Clock;

// The mask keeps the set-ID and sticky bits as well, so a match with 0700 also means that none of
// these is set. If stat fails, the zeroed struct gives 0 and the comparison fails.
unsigned mode(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Sets access and modification time to the same moment, split into seconds and nanoseconds:
// 1,500,000,000 ns becomes 1 s and 500,000,000 ns. The nanoseconds matter for the age test, where
// the limit is exact.
void setAge(const fs::path& path, Clock::time_point when) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  const timespec times[2] = {{static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)},
                             {static_cast<time_t>(since / 1'000'000'000), static_cast<long>(since % 1'000'000'000)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Returns the ID so that the call can stand inside setAge(). The file is closed by then, so no
// later write can replace the time that setAge() gives it.
std::string write(const fs::path& folder, const std::string& id, const std::string& content) {
  std::ofstream(folder / (id + ".json"), std::ios::binary) << content;
  return id;
}

// Any extra text goes right behind the ID's closing quote, so it must bring its own leading comma.
std::string validReport(const std::string& id, const std::string& extra = {}) {
  return R"({"event_id":")" + id + "\"" + extra + "}";
}

// Pads with zeros to 32 lower-case digits, the form of an event ID: 10 gives thirty zeros and then
// "0a". The array has 33 places for the closing null.
std::string hexID(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

// The members are built in this order, and each needs the one before it. The folder does not exist
// yet when the store is made.
class CrashStoreTest : public ::testing::Test {
 protected:
  testing::TempDir temp;
  fs::path folder = temp / "root" / "pending";
  HostCrashStore store{folder};
};

TEST_F(CrashStoreTest, FirstCaptureMakesAPrivateFolderAndFile) {
  EXPECT_TRUE(store.read(Clock::now()).empty());
  EXPECT_FALSE(fs::exists(folder)) << "reading creates nothing";

  const std::string id = store.capture({{"exception", {{"values", json::array({{{"type", "SIGSEGV"}}})}}}});
  EXPECT_TRUE(HostCrashStore::isEventID(id));
  // The parent had to be created as well, and it must be just as private as the folder inside it.
  EXPECT_EQ(mode(temp / "root"), 0700u);
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(folder / (id + ".json")), 0600u);
  const auto reports = store.read(Clock::now());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].id, id);
  EXPECT_EQ(json::parse(reports[0].event)["exception"]["values"][0]["type"], "SIGSEGV");
  // No temporary file is left beside the report.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// A record that cannot be written on a full disk fails with the system's reason, leaves no
// temporary file and keeps the records already stored whole.
TEST(CrashStoreFullDisk, ACaptureOnAFullDiskFailsAndKeepsTheStoredRecords) {
  testing::TempDir temp;
  testing::SmallDisk disk(temp / "disk");
  // Mounting needs rights that an ordinary run may lack, so the test is skipped there and does not
  // fail.
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";
  const fs::path folder = temp / "disk" / "pending";
  HostCrashStore store{folder};
  // Stored while there is still room, so the test can later prove that the failed capture did not
  // touch it.
  const std::string kept = store.capture({{"message", "first"}});
  const auto before = store.read(Clock::now());
  ASSERT_EQ(before.size(), 1u);
  disk.fill();
  try {
    store.capture({{"message", std::string(8192, 'x')}});
    ADD_FAILURE() << "a record was written to a full disk";
  } catch (const std::system_error& error) {
    // The system's own code must come through, so a caller can tell a full disk from other
    // failures.
    EXPECT_EQ(error.code().value(), ENOSPC) << error.what();
  }
  const auto after = store.read(Clock::now());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, kept);
  // Compares the content too, since a file with the right name could still have been cut short.
  EXPECT_EQ(after[0].event, before[0].event);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "a temporary file was left";
}

TEST_F(CrashStoreTest, KeepsTheThreeNewestAndPrunesByAgeAndSize) {
  fs::create_directories(folder);
  const auto now = Clock::now();
  // Report i is 4 - i hours old: report 0 has four hours, report 3 has one. The count limit must
  // therefore drop report 0.
  for (int i = 0; i < 4; ++i) setAge(folder / (write(folder, hexID(i), validReport(hexID(i))) + ".json"), now - std::chrono::hours(4 - i));
  auto reports = store.read(now);
  ASSERT_EQ(reports.size(), 3u);
  // The list runs from newest to oldest, here 3, 2, 1, and the report left out is deleted from the
  // disk as well.
  EXPECT_EQ(reports[0].id, hexID(3));
  EXPECT_EQ(reports[2].id, hexID(1));
  EXPECT_FALSE(fs::exists(folder / (hexID(0) + ".json")));

  // Exactly seven days stays, a second more goes, the future stays.
  for (const auto& report : reports) fs::remove(folder / (report.id + ".json"));
  // The same now goes into the file time and into read(), so however long the test takes, the age
  // is exactly the limit.
  setAge(folder / (write(folder, hexID(10), validReport(hexID(10))) + ".json"), now - kReportLifetime);
  setAge(folder / (write(folder, hexID(11), validReport(hexID(11))) + ".json"), now - kReportLifetime - std::chrono::seconds(1));
  setAge(folder / (write(folder, hexID(12), validReport(hexID(12))) + ".json"), now + std::chrono::hours(1));
  reports = store.read(now);
  ASSERT_EQ(reports.size(), 2u);
  // The report dated an hour ahead counts as the newest. Two reports are below the limit of three,
  // so the third one went because of its age.
  EXPECT_EQ(reports[0].id, hexID(12));
  EXPECT_EQ(reports[1].id, hexID(10));

  // A file of exactly the limit is read; one byte more is deleted unread.
  fs::remove(folder / (hexID(10) + ".json"));
  fs::remove(folder / (hexID(12) + ".json"));
  std::string atLimit = validReport(hexID(20));
  // The spaces go in behind the opening brace, where JSON allows them, so the report stays valid
  // and its length is exactly kMaxReportBytes.
  atLimit.insert(1, std::string(kMaxReportBytes - atLimit.size(), ' '));
  write(folder, hexID(20), atLimit);
  write(folder, hexID(21), atLimit + " ");
  reports = store.read(now);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].id, hexID(20));
  EXPECT_FALSE(fs::exists(folder / (hexID(21) + ".json")));
}

TEST_F(CrashStoreTest, InvalidReportsAreDeletedAndOtherEntriesLeftAlone) {
  // A folder with a report's ending, to show that the name alone does not get an entry deleted.
  fs::create_directories(folder / "sub.json");
  write(folder, hexID(1), validReport(hexID(2)));                                // name and event_id differ
  // Name and event ID agree here, so the upper-case letters are the one reason to refuse it.
  write(folder, "0123456789ABCDEF0123456789ABCDEF", validReport("0123456789ABCDEF0123456789ABCDEF"));
  write(folder, hexID(3), "{not json");
  std::ofstream(folder / "notes.txt") << "keep";
  write(folder, hexID(4), validReport(hexID(4), R"(,"message":"zxqvtarn","user":{"name":"someone"})"));
  const auto reports = store.read(Clock::now());
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].id, hexID(4));
  EXPECT_EQ(reports[0].event.find("zxqvtarn"), std::string::npos) << "re-sanitised on read";
  EXPECT_EQ(reports[0].event.find("someone"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / (hexID(1) + ".json")));
  EXPECT_FALSE(fs::exists(folder / "0123456789ABCDEF0123456789ABCDEF.json"));
  EXPECT_FALSE(fs::exists(folder / (hexID(3) + ".json")));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::is_directory(folder / "sub.json"));
}

TEST_F(CrashStoreTest, RemoveRefusesInvalidNamesAndFailsTheSecondTime) {
  fs::create_directories(folder);
  // Lies one level above the store's folder, exactly where the ID "../victim" would lead once
  // ".json" is added.
  std::ofstream(temp / "root" / "victim.json") << "{}";
  // The third ID has the right length of 32 but ends in a slash, the fourth differs in case alone,
  // and the last is empty.
  for (const std::string& id : {std::string("../victim"), std::string("a/b"), std::string(31, 'a') + "/", std::string(32, 'A'), std::string()}) {
    try {
      store.remove({id, ""});
      ADD_FAILURE() << id;
    } catch (const std::system_error& error) {
      // The code must be invalid_argument and not "no such file", which shows that the name was
      // refused for its form.
      EXPECT_EQ(error.code(), std::make_error_code(std::errc::invalid_argument)) << id;
    }
  }
  EXPECT_TRUE(fs::exists(temp / "root" / "victim.json"));

  const std::string id = store.capture(json::object());
  store.remove({id, ""});
  try {
    // A report that is already gone is an error to the caller and is not passed over in silence.
    store.remove({id, ""});
    ADD_FAILURE() << "removed twice";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::make_error_code(std::errc::no_such_file_or_directory));
  }
}

TEST_F(CrashStoreTest, ConcurrentCapturesKeepThreeWholeReports) {
  std::vector<std::thread> threads;
  // All six threads use the same store object, so writing and pruning run against each other.
  for (int i = 0; i < 6; ++i) threads.emplace_back([this] { store.capture(json::object()); });
  for (auto& thread : threads) thread.join();
  const auto reports = store.read(Clock::now());
  EXPECT_EQ(reports.size(), 3u);
  // Parsing fails on a file written in part, and the ID inside must match the name, so reports
  // mixed up between threads would show here.
  for (const auto& report : reports) EXPECT_EQ(json::parse(report.event)["event_id"], report.id);
}

}  // namespace
}  // namespace tarnwick::crash
