// A dictionary file replaced while the library is loaded (a package upgrade renames a new copy
// over it): the manager loads the dictionary again from the new file, once, or keeps it as
// unavailable with its reason when the new file does not open. Real dictd and StarDict files
// (dictzip data, as Debian ships them) through the default loader.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/pooled_file.h"
#include "dictd_sample.h"
#include "manager/dictionary_manager.h"
#include "manager_fixtures.h"
#include "run_tool.h"
#include "stardict_sample.h"
#include "temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::ManagerHarness;
using testing::TempDir;

using Articles = std::vector<std::pair<std::string, std::string>>;

// Writes the dictionary "el" of `articles` into `dir` with its data dictzipped; returns the file
// the library opens (.index or .ifo).
using Writer = fs::path (*)(const fs::path& dir, const Articles& articles);

fs::path dictzipped(const fs::path& opened, const fs::path& data) {
  EXPECT_EQ(testing::runTool({"dictzip", data.string()}).exitCode, 0);
  return opened;
}

fs::path writeDictd(const fs::path& dir, const Articles& articles) {
  Articles entries = {{"00-database-short", "00-database-short\n    Elements"}};
  entries.insert(entries.end(), articles.begin(), articles.end());
  return dictzipped(testing::makeDictdDictionary(dir, "el", entries), dir / "el.dict");
}

fs::path writeStarDict(const fs::path& dir, const Articles& articles) {
  return dictzipped(testing::makeStarDict(dir, "el", "Elements", 'm', articles), dir / "el.dict");
}

// Every file of `staging` renamed over the file of that name in `dir`, as a package manager
// installs a new version (new files, new inodes).
void installOver(const fs::path& staging, const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(staging)) fs::rename(entry.path(), dir / entry.path().filename());
}

// The pool lets the library's descriptors go (as it does with more than 64 dictionaries), so the
// next read opens the file by its name again.
void closePooledDescriptors(const fs::path& scratch) {
  const std::size_t capacity = base::DescriptorPool::capacity();
  std::ofstream(scratch) << "x";
  {
    base::DescriptorPool::setCapacity(1);
    const base::PooledFile other(scratch);
    std::uint8_t byte = 0;
    EXPECT_TRUE(other.readAt(0, std::span(&byte, 1)));
  }
  base::DescriptorPool::setCapacity(capacity);
}

std::vector<dict::DictionaryEntry> lookUp(ManagerHarness& h, const std::string& word) {
  std::optional<std::vector<dict::DictionaryEntry>> found;
  h.manager->lookupExact(word, [&](std::vector<dict::DictionaryEntry> entries) { found = std::move(entries); });
  h.runUntil([&] { return found.has_value(); });
  return found.value_or(std::vector<dict::DictionaryEntry>{});
}

std::string articleText(const std::vector<dict::DictionaryEntry>& entries) {
  return entries.size() == 1 ? entries.front().markup.plainText() : "<" + std::to_string(entries.size()) + " entries>";
}

struct Format {
  const char* name;
  Writer write;
};

const Format kFormats[] = {{"dictd", &writeDictd}, {"stardict", &writeStarDict}};

// After the change, a look-up meets the replaced file (its descriptor closed, as the audit found
// it: "out-of-range article" until a restart); the dictionary is loaded again from the new file,
// or left unavailable with its reason.
TEST(ReplacedDictionaryFile, LoadsAgainFromTheNewFileOrBecomesUnavailable) {
  struct Change {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& staging, Writer write)> apply;
    std::string article;                                // "apple" after the reload; empty: not loaded
    std::optional<manager::UnavailableKind> unavailable;  // when it is not
  };
  const Change changes[] = {
      {"identical copy",
       [](const fs::path& dir, const fs::path& staging, Writer) {
         for (const auto& entry : fs::directory_iterator(dir)) fs::copy_file(entry.path(), staging / entry.path().filename());
         installOver(staging, dir);
       },
       "a red fruit", std::nullopt},
      {"changed content",
       [](const fs::path& dir, const fs::path& staging, Writer write) {
         write(staging, {{"apple", "a green fruit, grown in orchards"}, {"pear", "a pear, changed"}});
         installOver(staging, dir);
       },
       "a green fruit, grown in orchards", std::nullopt},
      {"data file removed", [](const fs::path& dir, const fs::path&, Writer) { fs::remove(dir / "el.dict.dz"); }, "",
       manager::UnavailableKind::missingFile},
  };
  for (const Format& format : kFormats) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(format.name) + ", " + change.name);
      TempDir root;
      fs::create_directories(root / "dict");
      fs::create_directories(root / "staging");
      const fs::path opened = format.write(root / "dict", {{"apple", "a red fruit"}, {"pear", "a pear"}});
      ManagerHarness h;
      ASSERT_EQ(h.loadFile(opened), nullptr);
      ASSERT_EQ(h.manager->dictionaries().size(), 1u);
      const dict::Uuid id = h.manager->dictionaries().front().id();
      EXPECT_NE(articleText(lookUp(h, "apple")).find("a red fruit"), std::string::npos);

      change.apply(root / "dict", root / "staging", format.write);
      closePooledDescriptors(root / "scratch");
      const int before = h.changes;
      lookUp(h, "pear");  // meets the replaced file
      h.runUntil([&] { return h.changes > before; });

      if (change.unavailable) {
        EXPECT_TRUE(h.manager->dictionaries().empty());
        EXPECT_TRUE(lookUp(h, "apple").empty());
        const auto unavailable = h.manager->unavailableRegistrations();
        ASSERT_EQ(unavailable.size(), 1u);
        const auto reason = h.manager->loadFailureReason(unavailable.front().id);
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind, *change.unavailable) << reason->line;
        EXPECT_EQ(reason->file.filename(), "el.dict.dz") << reason->line;
      } else {
        ASSERT_EQ(h.manager->dictionaries().size(), 1u);
        EXPECT_EQ(h.manager->dictionaries().front().id(), id);
        EXPECT_TRUE(h.manager->unavailableRegistrations().empty());
        EXPECT_NE(articleText(lookUp(h, "apple")).find(change.article), std::string::npos) << articleText(lookUp(h, "apple"));
        EXPECT_NE(articleText(lookUp(h, "pear")).find("pear"), std::string::npos);
      }
    }
  }
}

// Many look-ups at once on several threads meet the replaced file: the dictionary is loaded again
// once, not once per look-up.
TEST(ReplacedDictionaryFile, ABurstOfLookUpsLoadsItAgainOnce) {
  TempDir root;
  fs::create_directories(root / "dict");
  fs::create_directories(root / "staging");
  const fs::path opened = writeDictd(root / "dict", {{"apple", "a red fruit"}, {"pear", "a pear"}});
  ManagerHarness h;
  std::atomic<int> loads{0};
  h.manager->setLoader([&](const library::LoadSpec& request, const library::IndexStorage& storage,
                           const dict::OpenContext& context) {
    ++loads;
    return manager::defaultLoad(request, storage, context);
  });
  ASSERT_EQ(h.loadFile(opened), nullptr);
  writeDictd(root / "staging", {{"apple", "a green fruit"}, {"pear", "a pear"}});
  installOver(root / "staging", root / "dict");
  closePooledDescriptors(root / "scratch");

  // The look-ups run on threads of their own against the loaded source, as the look-up machine's
  // requests do, while the manager hears of the replacement on its executor.
  const dict::DictionarySourcePtr source = h.manager->dictionaries().front().source();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([source] {
      for (int n = 0; n < 20; ++n) source->lookupExact(n % 2 == 0 ? "apple" : "pear");
    });
  }
  for (auto& thread : threads) thread.join();
  h.runUntil([&] { return h.manager->dictionaries().front().source() != source; });
  h.executor.runUntilIdle();
  EXPECT_EQ(loads.load(), 2);  // the first loading and one reload
  EXPECT_NE(articleText(lookUp(h, "apple")).find("a green fruit"), std::string::npos);
}

TEST(ReplacedDictionaryFile, OnlyTheDictionaryThatMayUseTheFileIsReloaded) {
  struct Case {
    const char* source;
    const char* file;
    bool uses;
  };
  const Case cases[] = {
      {"/d/el.index", "/d/el.dict.dz", true},
      {"/d/el.ifo", "/d/./el.dict.dz", true},
      {"/d/el.ifo", "/d/EL.DICT.DZ", true},
      {"/d/el.dsl.dz", "/d/el.dsl.files.zip", true},
      {"/d/el.mdx", "/d/el.mdd", true},
      {"/d/el.dictionary", "/d/el.dictionary/Contents/Body.data", true},
      {"/d/el.index", "/d/elements.dict.dz", false},
      {"/d/el.index", "/e/el.dict.dz", false},
      {"/d/el.dictionary", "/d/el.dictionary2/Body.data", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager::DictionaryManager::mayUseFile(c.source, c.file), c.uses) << c.source << " " << c.file;
  }
}

}  // namespace
}  // namespace tarnwick
