// What the readers keep at opening counts against the library's memory budget: the DSL cards,
// StarDict entries and MDict keys a file gives are bounded by what its bytes can plausibly hold
// (a fixed allowance and one per so many bytes of the file), and every dictionary's charge by
// its share and the total. Budgets are lowered here so that small fixtures show the limits; the
// honest side (the same counts from plain files, real dictionaries) loads.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory_budget.h"
#include "memory_budget_override.h"
#include "dict/dictionary_source.h"
#include "files.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "gzip_bomb.h"
#include "mdict_writer.h"
#include "temp_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Past the readers' fixed allowance (262,144 of each) by a margin.
constexpr std::size_t kMany = 300'000;
constexpr std::uint64_t kMiB = 1'048'576;


// How opening `open` ends: the measure of the budget it passed, or nothing when it opened.
std::optional<base::BudgetMeasure> refusal(const std::function<dict::DictionarySourcePtr()>& open) {
  try {
    open();
    return std::nullopt;
  } catch (const base::MemoryBudgetExceeded& e) {
    return e.measure();
  }
}

class MemoryBudgetTest : public ::testing::Test {
 protected:
  // A DSL text of `count` cards of one word, each with `body` as its one line.
  static std::string dslText(std::size_t count, const std::string& body = "x") {
    std::string text = "#NAME \"Budget\"\n\n";
    const std::string card = "bomb\n\t" + body + "\n";
    text.reserve(text.size() + count * card.size());
    for (std::size_t i = 0; i < count; ++i) text += card;
    return text;
  }
  fs::path dsl(const std::string& name, const std::string& text, bool gzip) {
    const fs::path path = dir_ / (name + (gzip ? ".dsl.dz" : ".dsl"));
    gzip ? testing::writeGzipFile(path, text) : testing::writeText(path, text);
    return path;
  }
  static dict::DictionarySourcePtr openDsl(const fs::path& path) { return dsl::IndexedDSLDictionary::open(path); }

  // A StarDict of `count` entries of one word, its index plain or in gzip.
  fs::path starDict(const std::string& name, std::size_t count, bool gzip) {
    std::string idx;
    for (std::size_t i = 0; i < count; ++i) idx += std::string("bomb\0\0\0\0\0\0\0\0\1", 13);
    testing::writeText(dir_ / (name + ".dict"), "a");
    gzip ? testing::writeGzipFile(dir_ / (name + ".idx.gz"), idx) : testing::writeText(dir_ / (name + ".idx"), idx);
    testing::writeText(dir_ / (name + ".ifo"), "StarDict's dict ifo file\nversion=2.4.2\nwordcount=" + std::to_string(count) +
                                                   "\nidxfilesize=" + std::to_string(idx.size()) +
                                                   "\nbookname=Budget\nsametypesequence=m\n");
    return dir_ / (name + ".ifo");
  }
  static dict::DictionarySourcePtr openStarDict(const fs::path& path) { return stardict::StarDictDictionary::open(path); }

  // An MDict of `count` keys, named by `key`, all in one key block.
  fs::path mdict(const std::string& name, std::size_t count, const std::function<std::string(std::size_t)>& key) {
    using namespace testing::mdict_writer;
    std::vector<Key> keys;
    keys.reserve(count);
    for (std::size_t i = 0; i < count; ++i) keys.push_back(Key{key(i), 0});
    Options options;
    options.keysPerBlock = count;
    const fs::path path = dir_ / (name + ".mdx");
    testing::writeBytes(path, writeRaw(keys, {detail::bytesOf("<p>x</p>")}, options).bytes);
    return path;
  }
  static dict::DictionarySourcePtr openMDict(const fs::path& path) { return mdict::MDictDictionary::open(path); }

  testing::TempDir dir_;
};

// More things than a small compressed file can hold are refused, naming the entries; the same
// count from a file whose bytes can hold them opens.
TEST_F(MemoryBudgetTest, WhatAFileGivesIsBoundedByWhatItsBytesCanHold) {
  const std::string cards = dslText(kMany);
  EXPECT_EQ(refusal([&] { return openDsl(dsl("bomb", cards, true)); }), base::BudgetMeasure::entries);
  EXPECT_EQ(refusal([&] { return openDsl(dsl("plain", cards, false)); }), std::nullopt);

  EXPECT_EQ(refusal([&] { return openStarDict(starDict("bomb", kMany, true)); }), base::BudgetMeasure::entries);
  EXPECT_EQ(refusal([&] { return openStarDict(starDict("plain", kMany, false)); }), std::nullopt);

  // One-letter keys compress to almost nothing; distinct words as a real dictionary has them do not.
  EXPECT_EQ(refusal([&] { return openMDict(mdict("bomb", kMany, [](std::size_t) { return "b"; })); }),
            base::BudgetMeasure::entries);
  EXPECT_EQ(refusal([&] {
              return openMDict(mdict("words", kMany, [](std::size_t i) {
                std::string word;
                for (std::uint64_t n = i * 2'654'435'761u % 1'000'003; word.size() < 7; n /= 26) word += char('a' + n % 26);
                return word + std::to_string(i);
              }));
            }),
            std::nullopt);
}

// A bomb split across files, each within what one file may hold: the dictionaries open until the
// total is spent, the later ones are refused with the budget's reason, and what they held is
// counted while they live and given back when they go.
TEST_F(MemoryBudgetTest, ABombSplitAcrossFilesStopsAtTheTotal) {
  const std::string text = dslText(20'000, std::string(200, 'x'));  // about 4 MiB of cards
  std::vector<fs::path> files;
  for (int i = 0; i < 6; ++i) files.push_back(dsl("part" + std::to_string(i), text, true));
  const testing::MemoryBudgetOverride budget(base::memoryBudgetHeld() + 10 * kMiB, 10 * kMiB);
  const std::uint64_t before = base::memoryBudgetHeld();

  std::vector<dict::DictionarySourcePtr> open;
  std::vector<base::BudgetMeasure> refused;
  for (const fs::path& file : files) {
    try {
      open.push_back(openDsl(file));
    } catch (const base::MemoryBudgetExceeded& e) {
      refused.push_back(e.measure());
    }
  }
  EXPECT_EQ(open.size(), 2u);
  EXPECT_EQ(refused.size(), 4u);
  EXPECT_GT(base::memoryBudgetHeld(), before + text.size() * 2);
  EXPECT_LE(base::memoryBudgetHeld(), before + 10 * kMiB);

  open.clear();
  EXPECT_EQ(base::memoryBudgetHeld(), before);
  // Loaded again, as after a reload: the same count opens, no budget was lost on the way.
  for (const fs::path& file : files) {
    try {
      open.push_back(openDsl(file));
    } catch (const base::MemoryBudgetExceeded&) {
    }
  }
  EXPECT_EQ(open.size(), 2u);
}

// One dictionary that alone needs more than a dictionary's share is refused, whatever the total
// has left; each reader counts what it keeps and gives it back.
TEST_F(MemoryBudgetTest, EachReaderCountsWhatItKeepsWithinItsShare) {
  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::function<dict::DictionarySourcePtr(const fs::path&)> open;
  };
  const std::vector<Case> cases = {
      {"dsl", [&] { return dsl("one", dslText(50'000, std::string(40, 'x')), false); }, openDsl},
      {"stardict", [&] { return starDict("one", 100'000, false); }, openStarDict},
      {"mdict", [&] { return mdict("one", 100'000, [](std::size_t i) { return "word" + std::to_string(i); }); }, openMDict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = c.make();
    const std::uint64_t before = base::memoryBudgetHeld();
    std::uint64_t held = 0;
    {
      const dict::DictionarySourcePtr source = c.open(file);
      held = base::memoryBudgetHeld() - before;
      EXPECT_GT(held, 1 * kMiB);
    }
    EXPECT_EQ(base::memoryBudgetHeld(), before);
    const testing::MemoryBudgetOverride budget(4096 * kMiB, held / 2);
    EXPECT_TRUE(refusal([&] { return c.open(file); }).has_value());
    EXPECT_EQ(base::memoryBudgetHeld(), before);
  }
}

}  // namespace
}  // namespace tarnwick
