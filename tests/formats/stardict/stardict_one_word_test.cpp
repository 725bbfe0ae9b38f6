// A word with very many entries, parsed from the .idx or answered from its opening snapshot: only
// the entries shown are read (one more when the bytes run out), the count of the rest is the
// index's, and an overtaken look-up stops between entries.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dict/shown_entries.h"
#include "formats/stardict/stardict_dictionary.h"
#include "memory_openings.h"
#include "shown_bound_check.h"
#include "stardict_sample.h"
#include "temp_dir.h"

namespace tarnwick::stardict {
namespace {

using testing::MemoryOpenings;

// `count` articles of "bomb" of `articleBytes` letters each, then one of "other".
std::filesystem::path bombs(const std::filesystem::path& dir, std::size_t count, std::size_t articleBytes) {
  std::vector<std::pair<std::string, std::string>> articles(count, {"bomb", std::string(articleBytes, 'x')});
  articles.emplace_back("other", "an article");
  return testing::makeStarDict(dir, "bombs", "Bombs", 'm', articles);
}

// The dictionary parsed from its .idx, and (`snapshot`) reopened from the snapshot of a first
// opening.
std::unique_ptr<StarDictDictionary> opened(const std::filesystem::path& ifo, bool snapshot, MemoryOpenings& openings) {
  if (!snapshot) return std::make_unique<StarDictDictionary>(ifo);
  StarDictDictionary first(ifo, openings.context());
  auto again = std::make_unique<StarDictDictionary>(ifo, openings.context());
  EXPECT_TRUE(again->fromSnapshot());
  return again;
}

TEST(StarDictOneWord, AWordWithoutEndReadsOnlyTheEntriesShown) {
  struct Case {
    const char* name;
    std::size_t count;
    std::size_t articleBytes;
  };
  const Case cases[] = {
      {"50,000 small articles", 50'000, 20},
      {"articles too much together", 2'000, 20'000},
      {"as many articles as may be shown", dict::kMostShownEntries, 20},
  };
  for (const bool snapshot : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (snapshot ? ", from the snapshot" : ", parsed"));
      testing::TempDir dir;
      MemoryOpenings openings;
      auto d = opened(bombs(dir.path(), c.count, c.articleBytes), snapshot, openings);
      std::size_t built = 0;
      d->setEntryBuiltHook([&] { ++built; });
      const std::vector<dict::DictionaryEntry> shown = d->lookupShown("BOMB");
      testing::expectShownAsBounded(*d, "bomb", c.count, shown, built);
      EXPECT_TRUE(d->lookupShown("bombs").empty());

      // Overtaken by a newer look-up: nothing past the stop is read.
      std::stop_source stop;
      built = 0;
      d->setEntryBuiltHook([&] {
        if (++built == 10) stop.request_stop();
      });
      EXPECT_THROW(d->lookupShown("bomb", stop.get_token()), base::OperationCancelled);
      EXPECT_EQ(built, 10u);
    }
  }
}

}  // namespace
}  // namespace tarnwick::stardict
