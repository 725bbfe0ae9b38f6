/*
 * Drives the settings store against real JSON files in temporary folders, from plain round trips
 * to damaged files, a full disk, a linked file and a writer killed halfway. Opening a file whose
 * store is still held gives the same object, so tests that need a true read from disk first let
 * the earlier store go out of scope. The failure tests compare what the call returned, what the
 * store still answers and what lies on disk, which must agree. Observers are expected to hear of a
 * change only once it has been written.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/error.h"
#include "files.h"
#include "small_disk.h"
#include "temp_dir.h"

namespace tarnwick::settings {
namespace {

using testing::TempDir;

// The counter is an int because an 8-bit one would wrap from 255 to 0 and the loop would never
// end.
Data allBytes() {
  Data data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<std::uint8_t>(i));
  return data;
}

TEST(SettingsStore, EveryKindOfValueSurvivesAReopen) {
  TempDir dir;
  // Many rows look alike but differ in kind, such as 1, 1.0 and true. JSON has no NaN, infinity or
  // bytes, so those need a written form of their own, and a dictionary whose own keys resemble
  // such a form, like "$double", must still come back as a dictionary.
  const std::vector<std::pair<std::string, Value>> cases = {
      {"true", true},
      {"false", false},
      {"one", 1},
      {"zero", 0},
      {"max", std::numeric_limits<std::int64_t>::max()},
      {"min", std::numeric_limits<std::int64_t>::min()},
      {"double one", 1.0},
      {"tenth", 0.1},
      {"huge", 1e300},
      {"nan", std::nan("")},
      {"minus infinity", -HUGE_VAL},
      {"numeral text", "42"},
      {"boolean text", "true"},
      {"unicode", "Wörterbuch — 辞書"},
      {"empty text", ""},
      {"no bytes", Data{}},
      {"one byte", Data{0xff}},
      {"two bytes", Data{0x00, 0x10}},
      {"all bytes", allBytes()},
      {"array", Value::Array{1, "1", 1.0, true, Data{1, 2, 3}}},
      {"dictionary", Value::Dictionary{{"$data", "not binary"}, {"$dict", 7}, {"nested", Value::Array{Value::Dictionary{}}}}},
      {"tag look-alike", Value::Dictionary{{"$double", "nan"}}},
  };
  {
    // The block releases this store before the next open, which would otherwise hand back the same
    // object with its values still in memory.
    auto store = SettingsStore::open("roundtrip", dir.path());
    for (const auto& [key, value] : cases) store->set(key, value);
  }
  auto reopened = SettingsStore::open("roundtrip", dir.path());
  EXPECT_FALSE(reopened->isDamaged());
  for (const auto& [key, value] : cases) {
    auto read = reopened->value(key);
    ASSERT_TRUE(read.has_value()) << key;
    // The kind is compared apart from the value, so a 1.0 that came back as the integer 1 is
    // reported as such.
    EXPECT_EQ(read->variant().index(), value.variant().index()) << key << ": the kind changed";
    // The NaN row passes only because Value treats NaN as equal to itself, which a plain double
    // comparison does not.
    EXPECT_TRUE(*read == value) << key;
  }
  // An equal count shows that no key was added, lost or merged with another.
  EXPECT_EQ(reopened->keys().size(), cases.size());
  // A text holding a numeral is a text, a double stays a double.
  EXPECT_EQ(reopened->text("numeral text"), "42");
  EXPECT_EQ(reopened->integer("numeral text"), std::nullopt);
  EXPECT_NE(reopened->value("double one")->get<double>(), nullptr);
}

TEST(SettingsStore, TypedReadsConvertOnlyWhatIsSafe) {
  // 2^63 is one more than the largest 64-bit integer. A double holds it exactly but cannot hold
  // that largest integer, which rounds up to this same number, so a range check has to exclude
  // 2^63 itself.
  constexpr double kTwo63 = 9223372036854775808.0;
  struct Case {
    const char* name;
    Value stored;
    std::optional<bool> asBool;
    std::optional<std::int64_t> asInt;
  };
  // Only the integers 0 and 1 read as booleans, and doubles lose their fraction towards zero: 2.9
  // gives 2, -2.9 gives -2. The range is lopsided: -2^63 is the smallest integer and converts,
  // 2^63 does not. The largest double below it, 9223372036854774784, is 1024 lower and still fits.
  const std::vector<Case> cases = {
      {"stored 1", 1, true, 1},
      {"stored 0", 0, false, 0},
      {"stored 2", 2, std::nullopt, 2},
      {"stored true", true, true, 1},
      {"text 1", "1", std::nullopt, std::nullopt},
      {"double 2.9", 2.9, std::nullopt, 2},
      {"double -2.9", -2.9, std::nullopt, -2},
      {"NaN", std::nan(""), std::nullopt, std::nullopt},
      {"infinity", HUGE_VAL, std::nullopt, std::nullopt},
      {"minus infinity", -HUGE_VAL, std::nullopt, std::nullopt},
      {"2^63", kTwo63, std::nullopt, std::nullopt},
      {"1e19", 1e19, std::nullopt, std::nullopt},
      {"-2^63", -kTwo63, std::nullopt, std::numeric_limits<std::int64_t>::min()},
      {"-1e19", -1e19, std::nullopt, std::nullopt},
      {"largest below 2^63", std::nextafter(kTwo63, 0.0), std::nullopt,
       static_cast<std::int64_t>(std::nextafter(kTwo63, 0.0))},
      {"data", Data{1}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asBoolean(c.stored), c.asBool) << c.name;
    EXPECT_EQ(asInteger(c.stored), c.asInt) << c.name;
  }
  // An integer widens to a number, but a text is not parsed even when it holds a numeral.
  EXPECT_EQ(asNumber(Value(3)), 3.0);
  EXPECT_EQ(asNumber(Value("3")), std::nullopt);
}

TEST(SettingsStore, RefusesHostileSuiteNames) {
  TempDir dir;
  // The explicit length 5 keeps the zero byte inside the name; without it the string would end at
  // "nul", an ordinary name. The 201 characters are one more than the longest name accepted below.
  const std::vector<std::string> refused = {"",     ".",   "..",         "../escape", "a/b",     "/abs",
                                            "a..b", ".hidden", std::string("nul\0x", 5), "line\nbreak",
                                            std::string(201, 'x')};
  for (const auto& name : refused) {
    EXPECT_FALSE(SettingsStore::isValidSuiteName(name)) << name;
    try {
      SettingsStore::open(name, dir.path());
      // Reached only when open did not throw, so a name that gets through is recorded as a
      // failure.
      ADD_FAILURE() << "opened '" << name << "'";
    } catch (const base::Error& error) {
      EXPECT_EQ(error.category(), base::ErrorCategory::malformed);
    }
  }
  // A refused name must be turned down before anything is created in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  for (const std::string& name : std::vector<std::string>{"standard", "com.vantor.Pewterbook", "My Suite-1", std::string(200, 'y')}) {
    auto store = SettingsStore::open(name, dir.path());
    store->set("k", 1);
    // The file has to lie directly in the given folder, whatever dots, spaces or length the
    // accepted name has.
    EXPECT_EQ(store->path().parent_path(), std::filesystem::absolute(dir.path()).lexically_normal()) << name;
  }
}

TEST(SettingsStore, DamagedFileReadsEmptyAndIsKeptAsideAtTheNextWrite) {
  // Each content spoils the file as a whole. The array is valid JSON but not an object, the 100000
  // nested brackets could exhaust the stack of a reader that recurses without a limit, and the
  // bytes ff and fe occur in no UTF-8 text.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"not json", "this is not json {"},
      {"an array", "[1, 2, 3]"},
      {"truncated", "{\"a\": 1, \"b\": "},
      {"deeply nested", "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"invalid UTF-8", "{\"a\": \"\xff\xfe\"}"},
  };
  for (const auto& [name, content] : damaged) {
    // A new folder per case, so the file kept aside below can only come from this case.
    TempDir dir;
    testing::writeText(dir / "suite.json", content);
    {
      auto store = SettingsStore::open("suite", dir.path());
      EXPECT_TRUE(store->isDamaged()) << name;
      EXPECT_TRUE(store->keys().empty()) << name;
      EXPECT_EQ(testing::readText(dir / "suite.json"), content) << name << ": rewritten before any change";
      // This first write does three things: it moves the damaged content aside, starts a new file
      // and clears the damaged state. Opening alone must leave the file as it was, so a user can
      // still repair it by hand.
      store->set("fresh", "value");
      EXPECT_FALSE(store->isDamaged()) << name;
    }
    EXPECT_EQ(testing::readText(dir / "suite.json.damaged"), content) << name;
    auto reopened = SettingsStore::open("suite", dir.path());
    EXPECT_FALSE(reopened->isDamaged()) << name;
    EXPECT_EQ(reopened->keys(), std::vector<std::string>{"fresh"}) << name;
  }
}

TEST(SettingsStore, UnreadableValuesInAnIntactFileAreLeftOutOneByOne) {
  TempDir dir;
  // Four entries cannot become a value: null, a "$data" text that does not decode, an unknown tag,
  // and 18446744073709551615, which is 2^64-1 and beyond a signed 64-bit integer. It is dropped
  // rather than wrapped to -1.
  testing::writeText(dir / "suite.json",
                     R"({"null": null, "badData": {"$data": "@@@="}, "unknownTag": {"$what": 1},
                         "big": 18446744073709551615, "kept": 5, "keptText": "5"})");
  auto store = SettingsStore::open("suite", dir.path());
  // The damaged state concerns the file as a whole; single unreadable entries do not set it.
  EXPECT_FALSE(store->isDamaged());
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"kept", "keptText"}));
  EXPECT_EQ(store->integer("kept"), 5);
  EXPECT_EQ(store->text("keptText"), "5");
}

TEST(SettingsStore, NotifiesObserversOfRealChangesOnly) {
  TempDir dir;
  auto store = SettingsStore::open("observed", dir.path());
  EXPECT_EQ(SettingsStore::open("observed", dir.path()), store) << "one object per file";
  std::vector<std::string> keyed;
  std::vector<std::string> all;
  // The dereferenced integer needs a value that converts, which holds for the 1 and the true
  // stored under "a" while this observer listens.
  auto keySubscription = store->observe("a", [&](const std::string& key, const std::optional<Value>& value) {
    keyed.push_back(key + "=" + (value ? std::to_string(*asInteger(*value)) : "removed"));
  });
  auto allSubscription = store->observeAll([&](const std::string& key, const std::optional<Value>&) {
    all.push_back(key);
  });
  store->set("a", 1);
  store->set("a", 1);  // unchanged: no write, no notification
  store->set("b", 2);
  store->set("a", true);  // another kind is a change
  store->remove("a");
  // The key is already gone, so this second removal notifies nobody.
  store->remove("a");
  // The second "a=1" comes from storing true, which reads as the integer 1, and not from the
  // repeated set of 1.
  EXPECT_EQ(keyed, (std::vector<std::string>{"a=1", "a=1", "a=removed"}));
  EXPECT_EQ(all, (std::vector<std::string>{"a", "b", "a", "a"}));
  keySubscription.cancel();
  store->set("a", 3);
  EXPECT_EQ(keyed.size(), 3u);
  // After the cancel only the observer of all keys hears the last change: its list grows from 4 to
  // 5, the other stays at 3.
  EXPECT_EQ(all.size(), 5u);
}

TEST(SettingsStore, AFailedWriteKeepsThePreviousContentAndIsReportedNotThrown) {
  TempDir dir;
  const auto folder = dir / "settings";
  auto store = SettingsStore::open("suite", folder);
  ASSERT_TRUE(store->set("kept", 1));
  int notified = 0;
  auto subscription = store->observeAll([&](const std::string&, const std::optional<Value>&) { ++notified; });
  std::vector<SettingWriteFailure> failures;
  auto failed = store->observeFailures([&](const SettingWriteFailure& failure) { failures.push_back(failure); });
  std::filesystem::remove_all(folder);
  // A plain file in the folder's place blocks the write even for root, whom folder permissions
  // would not stop.
  testing::writeText(folder, "a file where the folder should be");
  WriteResult written;
  ASSERT_NO_THROW(written = store->set("k", 1));
  EXPECT_FALSE(written);
  ASSERT_TRUE(written.failure);
  EXPECT_EQ(written.failure->key, "k");
  EXPECT_NE(written.failure->error, 0);
  EXPECT_FALSE(store->remove("kept"));
  EXPECT_EQ(store->value("k"), std::nullopt);
  EXPECT_EQ(store->integer("kept"), 1) << "what the store answers stays what was last written";
  EXPECT_EQ(notified, 0);
  // One failure for the set and one for the removal, in call order; the removal's is the second.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[1].key, "kept");
  // Once the folder can be written again, the next change is written and nobody hears of a failure.
  std::filesystem::remove(folder);
  EXPECT_TRUE(store->set("k", 2));
  // Only the new write is announced. The two failed changes are not replayed once the folder is
  // usable.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(failures.size(), 2u);
}

// A real full disk (a filled tmpfs): the write fails with ENOSPC, leaves no temporary file and
// keeps the file and the store as they were; once space is free the next change is written.
TEST(SettingsStore, AFullDiskFailsTheWriteWithItsReasonAndKeepsTheFile) {
  TempDir dir;
  // Declared after dir, so it is destroyed first, while the folder it is mounted in still exists.
  testing::SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  const auto folder = dir / "disk" / "settings";
  auto store = SettingsStore::open("suite", folder);
  ASSERT_TRUE(store->set("kept", std::string(1000, 'k')));
  const auto before = std::filesystem::file_size(store->path());
  disk.fill();
  // 64 KiB cannot fit on the filled disk. The same value is written again after space is freed,
  // which shows that its size alone was not the obstacle.
  const WriteResult written = store->set("big", std::string(64 * 1024, 'b'));
  ASSERT_TRUE(written.failure);
  EXPECT_EQ(written.failure->error, ENOSPC) << written.failure->reason;
  EXPECT_EQ(store->value("big"), std::nullopt);
  EXPECT_EQ(std::filesystem::file_size(store->path()), before);
  // Counts the folder's entries from the first to the default end iterator; one means the settings
  // file alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file is left";
  disk.free();
  EXPECT_TRUE(store->set("big", std::string(64 * 1024, 'b')));
}

// A settings file a dotfile manager keeps as a link into its repository: a change is written
// through the link into the file it names, and the link stays a link.
TEST(SettingsStore, AChangeToALinkedSettingsFileWritesThroughTheLink) {
  TempDir dir;
  const auto folder = dir / "settings";
  const auto kept = dir / "dotfiles" / "suite.json";
  {
    auto store = SettingsStore::open("suite", dir / "dotfiles");
    ASSERT_TRUE(store->set("kept", 1));
  }
  std::filesystem::create_directories(folder);
  // The second store's expected file name is now a link to the file that the first store wrote in
  // the other folder.
  std::filesystem::create_symlink(kept, folder / "suite.json");
  auto store = SettingsStore::open("suite", folder);
  EXPECT_EQ(store->integer("kept"), 1) << "read through the link";
  ASSERT_TRUE(store->set("changed", 2));
  // symlink_status looks at the link itself, not its target. A write that renamed a new file over
  // this path would leave a regular file here and the target unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(folder / "suite.json")));
  EXPECT_EQ(SettingsStore::open("suite", dir / "dotfiles")->integer("changed"), 2) << "the linked file holds the change";
  // One entry in each folder means that no temporary file stays behind, neither beside the link
  // nor beside its target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "dotfiles"), {}), 1);
}

TEST(SettingsStore, DefaultFolderFollowsXdgConfigHome) {
  TempDir dir;
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(SettingsStore::defaultFolder(), dir.path() / "Pewterbook");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // A relative path in the variable is ignored and the default under HOME applies. That is checked
  // only when HOME is itself absolute.
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') {
    EXPECT_EQ(SettingsStore::defaultFolder(), std::filesystem::path(home) / ".config" / "Pewterbook");
  }
  // Puts the process environment back for later tests, keeping an unset variable apart from an
  // empty one.
  if (previous) {
    ::setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

// A child process rewrites the suite in a loop, reporting each finished write over a pipe, and is
// killed after one to three of them, somewhere in a later write. The file it leaves always parses
// and holds one of the two values the child writes — never the value from before the child's
// first finished write, never a mixture.
TEST(SettingsStore, SurvivesSigkillDuringAWrite) {
  TempDir dir;
  // The three payloads differ in letter and length, so a cut or mixed file matches none of them.
  // Their size also makes each write last longer, giving the kill more chance to land inside one.
  const std::string before(100000, 'c');
  const std::string first(200000, 'a');
  const std::string second(300000, 'b');
  {
    // Released before the first fork, so the child opens the file itself and inherits no open
    // store.
    auto store = SettingsStore::open("killed", dir.path());
    store->set("payload", before);
  }
  for (int round = 0; round < 12; ++round) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      auto store = SettingsStore::open("killed", dir.path());
      for (int i = 0;; ++i) {
        // The values alternate because setting an equal value writes nothing; the child starts
        // with second, then first.
        store->set("payload", i % 2 == 0 ? second : first);
        const char done = 'w';
        if (::write(pipeFds[1], &done, 1) != 1) ::_exit(1);
      }
    }
    ::close(pipeFds[1]);
    // Gives 1, 2, 3 in turn, four times each over the twelve rounds.
    const int wanted = 1 + round % 3;
    int finished = 0;
    char report[16];
    // Each byte stands for one set call that has returned. The parent has closed its own write
    // end, so if the child dies early read returns 0 instead of blocking for good.
    while (finished < wanted) {
      const ssize_t got = ::read(pipeFds[0], report, std::min<std::size_t>(sizeof report, wanted - finished));
      if (got <= 0) break;  // the child ended: reported below
      finished += static_cast<int>(got);
    }
    ::kill(child, SIGKILL);
    ::close(pipeFds[0]);
    int status = 0;
    // Waiting for the child before reading the file makes sure that nothing is still writing to
    // it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";
    ASSERT_GE(finished, wanted) << "round " << round;

    // Parses the raw file without the store and without exceptions, so a broken file shows as a
    // discarded result even if the store would cope with it.
    const auto parsed = nlohmann::json::parse(testing::readText(dir / "killed.json"), nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << "round " << round << ": broken file";
    auto store = SettingsStore::open("killed", dir.path());
    ASSERT_FALSE(store->isDamaged());
    const auto payload = store->text("payload");
    // Either value is right, since the kill may fall before or after a later write took effect.
    ASSERT_TRUE(payload == first || payload == second) << "round " << round;
    // The next round starts from the old value again, so every round shows a finished write kept.
    store->set("payload", before);
  }
}

}  // namespace
}  // namespace tarnwick::settings
