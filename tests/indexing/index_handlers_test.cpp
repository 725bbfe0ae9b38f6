// The index handlers: which files each type owns and deletes, when the fuzzy and full-text files
// need a rebuild, which matchers come from which files, and that checks never open a file that
// is being written.
#include "indexing/index_handlers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>

#include "indexing_fixtures.h"
#include "indexes/checkpointed_build.h"
#include "indexes/index_write_gate.h"
#include "indexes/phonetic_index_store.h"
#include "indexes/sqlite_database.h"
#include "indexes/trigram_index_store.h"
#include "temp_dir.h"
#include "text/fold.h"

namespace tarnwick::indexing {
namespace {

using library::IndexFamily;
using library::IndexType;
using tarnwick::testing::TempDir;

// The one-byte file is enough for checks that only ask whether a file exists, but it is no SQLite
// database, so opening it as one fails. The folders are made first because ofstream does not
// create them, and the unnamed stream closes at the end of its statement, so the byte is written
// before the function returns.
void touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// Ignores the word and the distance and answers with its own name, so a test can read from the
// answer which family a matcher was made for.
class NamedMatcher final : public dict::FuzzyMatcher {
 public:
  explicit NamedMatcher(std::string name) : name_(std::move(name)) {}
  std::vector<std::string> near(std::string_view, int) const override { return {name_}; }

 private:
  std::string name_;
};

// Stores whose freshness answers come from a table by file name (missing: cannot open).
SecondaryIndexStores tableStores(std::map<std::string, bool> fresh) {
  SecondaryIndexStores stores;
  // The table is captured by copy because the function outlives the parameter. It gives three
  // answers: true for fresh, false for stale, and nullopt for a file name missing from the table.
  stores.isFresh = [fresh](IndexFamily, const std::filesystem::path& file,
                           const std::filesystem::path&) -> std::optional<bool> {
    const auto found = fresh.find(file.filename().string());
    if (found == fresh.end()) return std::nullopt;
    return found->second;
  };
  // The path is ignored and nothing is opened, so a file made by touch() is enough to get a
  // matcher. Its name is the family's raw value, such as "phonetic".
  stores.matcher = [](IndexFamily family, const std::filesystem::path&) {
    return std::make_shared<const NamedMatcher>(std::string(library::rawValue(family)));
  };
  return stores;
}

class IndexHandlersTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay declared after dir: members are initialised in declaration order, and this one takes
  // its path from dir.
  library::IndexStorage storage{dir.path()};
  const std::string key = "10-abc";
  std::filesystem::path file(IndexFamily family) { return storage.url(family, key); }
  // Without a file the dictionary has no index location, though its source is still the same dictd
  // one. The id is new on each call, which does not matter here because the tests find the index
  // files by the fixture's key and not by the id.
  library::ManagedDictionary dictionary(bool withFile, bool fullText = true) {
    return library::ManagedDictionary(dict::Uuid::random(),
                                      withFile ? std::optional<std::filesystem::path>(testing::kDictd / "devil.index")
                                               : std::nullopt,
                                      testing::dictdSource("devil"), std::nullopt, true, true, fullText, true, true);
  }
};

TEST_F(IndexHandlersTest, EachTypeDeletesOnlyItsOwnFiles) {
  const IndexHandlers handlers;
  struct Case {
    IndexType type;
    // The main files that must still be there after the removal. The fuzzy type owns two, so its
    // row lacks both fuzzy.sqlite and phonetic.sqlite, while the other rows lack one each.
    std::set<std::string> left;
  };
  const std::vector<Case> cases = {
      {IndexType::body, {"fuzzy.sqlite", "phonetic.sqlite", "fulltext.sqlite", "notes.txt"}},
      {IndexType::fuzzy, {"body.sqlite", "fulltext.sqlite", "notes.txt"}},
      {IndexType::fullText, {"body.sqlite", "fuzzy.sqlite", "phonetic.sqlite", "notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(library::rawValue(c.type)));
    for (IndexFamily family : library::kAllIndexFamilies) {
      touch(file(family));
      touch(file(family).string() + "-wal");
    }
    // A file that belongs to no index type; it must survive every removal, which shows that the
    // handler deletes by file and does not clear the whole folder.
    touch(storage.directoryURLForKey(key) / "notes.txt");
    EXPECT_EQ(handlers.handler(c.type).indexType(), c.type);
    handlers.handler(c.type).remove(key, storage);
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(storage.directoryURLForKey(key))) {
      const std::string name = entry.path().filename().string();
      // Journal files are kept out of the set so that the expected names stay short; the loop
      // below checks them against their databases.
      if (name.ends_with("-wal")) continue;
      left.insert(name);
    }
    EXPECT_EQ(left, c.left);
    // The journal files of the deleted databases go with them.
    for (IndexFamily family : library::kAllIndexFamilies) {
      // Both must exist or both be gone. After removing the body type, body.sqlite and its journal
      // are both missing (false equals false), and the other three pairs are both present.
      EXPECT_EQ(std::filesystem::exists(file(family)), std::filesystem::exists(file(family).string() + "-wal"));
    }
    // Gives the next case an empty start. After the last case the folder itself is gone, which is
    // the state the final remove call below is tried on.
    std::filesystem::remove_all(storage.directoryURLForKey(key));
  }
  // Deleting files that are not there reports nothing.
  handlers.handler(IndexType::fuzzy).remove(key, storage);
}

TEST_F(IndexHandlersTest, RebuildChecks) {
  struct Case {
    const char* name;
    bool withFile;
    bool fullTextSwitch;
    std::vector<IndexFamily> present;
    std::map<std::string, bool> fresh;
    bool fuzzyNeeds;
    bool fullTextNeeds;
  };
  // With a file location a needed file must exist and be reported fresh: in "stale" the fuzzy file
  // is fresh, but the phonetic one is not, so the fuzzy type as a whole is due. Without a location
  // only existence counts: the table is empty there, so a freshness answer would be nullopt, and
  // yet two present files need no rebuild.
  const std::vector<Case> cases = {
      {"nothing built", true, true, {}, {}, true, true},
      {"full-text switch off never needs", true, false, {}, {}, true, false},
      {"all fresh", true, true, {IndexFamily::fuzzy, IndexFamily::phonetic, IndexFamily::fullText},
       {{"fuzzy.sqlite", true}, {"phonetic.sqlite", true}, {"fulltext.sqlite", true}}, false, false},
      {"phonetic missing", true, true, {IndexFamily::fuzzy, IndexFamily::fullText},
       {{"fuzzy.sqlite", true}, {"fulltext.sqlite", true}}, true, false},
      {"stale", true, true, {IndexFamily::fuzzy, IndexFamily::phonetic, IndexFamily::fullText},
       {{"fuzzy.sqlite", true}, {"phonetic.sqlite", false}, {"fulltext.sqlite", false}}, true, true},
      {"cannot be opened", true, true, {IndexFamily::fuzzy, IndexFamily::phonetic, IndexFamily::fullText}, {}, true,
       true},
      {"no file location, both fuzzy files there", false, true, {IndexFamily::fuzzy, IndexFamily::phonetic}, {},
       false, true},
      {"no file location, one fuzzy file missing", false, true, {IndexFamily::phonetic, IndexFamily::fullText}, {},
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the case before would count as present in this one, so each case starts
    // without them.
    std::filesystem::remove_all(dir.path() / "Index");
    for (IndexFamily family : c.present) touch(file(family));
    const IndexHandlers handlers(tableStores(c.fresh));
    const auto d = dictionary(c.withFile, c.fullTextSwitch);
    EXPECT_EQ(handlers.handler(IndexType::fuzzy).needs(d, key, storage), c.fuzzyNeeds);
    EXPECT_EQ(handlers.handler(IndexType::fullText).needs(d, key, storage), c.fullTextNeeds);
  }
}

TEST_F(IndexHandlersTest, MatchersFollowTheFilesThatExist) {
  // The empty table makes every freshness answer nullopt, and matchers are still expected: here
  // the existence of the file decides, not its freshness.
  const IndexHandlers handlers(tableStores({}));
  // Asks the same handlers anew on each call, so files created between calls have to be noticed
  // without making new handlers.
  const auto names = [&] {
    std::vector<std::string> result;
    for (const auto& matcher : handlers.handler(IndexType::fuzzy).matchers(key, storage)) {
      result.push_back(matcher->near("x", 1).front());
    }
    return result;
  };
  EXPECT_TRUE(names().empty());
  touch(file(IndexFamily::phonetic));
  EXPECT_EQ(names(), std::vector<std::string>{"phonetic"});
  touch(file(IndexFamily::fuzzy));
  // The phonetic file was created first, yet fuzzy comes first: the order of matchers does not
  // follow the order of creation.
  EXPECT_EQ(names(), (std::vector<std::string>{"fuzzy", "phonetic"}));
}

// One helper serves both near-word stores because they take the same build arguments. These are
// real databases, unlike the files from touch(), so the default handlers can open and query them.
template <class Store>
void buildNearWordFile(const std::filesystem::path& file, const std::vector<std::string>& headwords) {
  std::filesystem::create_directories(file.parent_path());
  const library::IndexBuildToken token;
  Store(file).build(headwords, std::nullopt, std::string("dictd"), token, 100, {});
}

TEST_F(IndexHandlersTest, NearWordFilesOfAnotherFoldAnswerNothing) {
  const std::vector<std::string> headwords = {"bore", "boredom", "core", "lore", "bare"};
  buildNearWordFile<library::TrigramIndexStore>(file(IndexFamily::fuzzy), headwords);
  buildNearWordFile<library::PhoneticIndexStore>(file(IndexFamily::phonetic), headwords);
  // Each ask opens the files anew (handlers of their own keep no store open between asks).
  const auto near = [&] {
    const IndexHandlers handlers;
    std::vector<std::string> words;
    for (const auto& matcher : handlers.handler(IndexType::fuzzy).matchers(key, storage)) {
      for (std::string& word : matcher->near("boer", 5)) words.push_back(std::move(word));
    }
    return words;
  };
  // Guards the checks below: if the files gave no words to begin with, an empty answer after the
  // stamp would prove nothing.
  ASSERT_FALSE(near().empty());
  const auto stampFold = [&](const std::string& version) {
    // Only the stored version changes, the keys stay as built. Both files are stamped because
    // near() gathers from both, and one left current could still give words. Each store is a
    // temporary, gone before near() opens the files again.
    library::TrigramIndexStore(file(IndexFamily::fuzzy)).setMeta(library::MetaKey::foldVersion, version);
    library::PhoneticIndexStore(file(IndexFamily::phonetic)).setMeta(library::MetaKey::foldVersion, version);
  };
  // Keys folded by the rule before the ligatures were written out: not used to answer.
  stampFold(std::to_string(text::kFoldVersion - 1));
  EXPECT_TRUE(near().empty());
  stampFold(std::to_string(text::kFoldVersion));
  // The words come back with the current version, so the refusal above neither deleted nor altered
  // the files.
  EXPECT_FALSE(near().empty());
}

// Near-word files copied into another key's folder answer nothing there (they would suggest
// another dictionary's words); in their own folder they answer.
TEST_F(IndexHandlersTest, NearWordFilesOfAnotherKeyAnswerNothing) {
  const std::vector<std::string> headwords = {"bore", "boredom", "core", "lore", "bare"};
  buildNearWordFile<library::TrigramIndexStore>(file(IndexFamily::fuzzy), headwords);
  buildNearWordFile<library::PhoneticIndexStore>(file(IndexFamily::phonetic), headwords);
  const std::string other = "10-def";
  for (IndexFamily family : {IndexFamily::fuzzy, IndexFamily::phonetic}) {
    // copy_file does not create the target folder, so it has to be there first.
    std::filesystem::create_directories(storage.url(family, other).parent_path());
    std::filesystem::copy_file(file(family), storage.url(family, other));
  }
  // Takes the key as a parameter so that the same query runs against the original folder and the
  // copy; the folder is then the only difference between the two answers.
  const auto near = [&](const std::string& at) {
    const IndexHandlers handlers;
    std::vector<std::string> words;
    for (const auto& matcher : handlers.handler(IndexType::fuzzy).matchers(at, storage)) {
      for (std::string& word : matcher->near("boer", 5)) words.push_back(std::move(word));
    }
    return words;
  };
  EXPECT_FALSE(near(key).empty());
  EXPECT_TRUE(near(other).empty());
}

// A damaged page of the phonetic file costs its sound-alikes only: the near words of the trigram
// file beside it still answer (never nothing at all, silently), and the phonetic file is marked
// damaged, so that the next start finds the index due and builds it anew.
TEST_F(IndexHandlersTest, ADamagedPhoneticPageLeavesTheNearWordsOfTheTrigramFile) {
  const std::vector<std::string> headwords = {"bore", "boredom", "core", "lore", "bare"};
  buildNearWordFile<library::TrigramIndexStore>(file(IndexFamily::fuzzy), headwords);
  buildNearWordFile<library::PhoneticIndexStore>(file(IndexFamily::phonetic), headwords);
  const auto near = [&] {
    const IndexHandlers handlers;
    // A set, because both files may suggest the same word and only its presence matters here.
    std::set<std::string> words;
    for (const auto& matcher : handlers.handler(IndexType::fuzzy).matchers(key, storage)) {
      for (std::string& word : matcher->near("boer", 5)) words.insert(std::move(word));
    }
    return words;
  };
  const std::set<std::string> whole = near();
  // Shows that "bore" is found while both files are whole, so that finding it again after the
  // damage means something.
  ASSERT_TRUE(whole.contains("bore"));
  // The page the headwords' texts are on, zeroed (it fails its seal when read).
  ASSERT_TRUE(testing::zeroFirstPageOf(file(IndexFamily::phonetic), "headword"));
  // This ask has to come before the check of the mark below: the damage is noticed when the page
  // is read, not when it is zeroed.
  const std::set<std::string> damaged = near();
  EXPECT_TRUE(damaged.contains("bore"));
  EXPECT_TRUE(library::CheckpointedIndexBuild::needsBuildingAnew(file(IndexFamily::phonetic)));
}

TEST_F(IndexHandlersTest, AFileBeingWrittenIsNeitherOpenedNorUsable) {
  for (IndexFamily family : library::kAllIndexFamilies) touch(file(family));
  int opened = 0;
  SecondaryIndexStores stores;
  // Would call every file fresh, so a refusal below cannot come from this answer. The counter is
  // captured by reference and shows whether the handler asked at all.
  stores.isFresh = [&](IndexFamily, const std::filesystem::path&, const std::filesystem::path&) -> std::optional<bool> {
    ++opened;
    return true;
  };
  const IndexHandlers handlers(stores);
  const auto d = dictionary(true);
  EXPECT_TRUE(handlers.handler(IndexType::fullText).isUsable(d, key, storage));
  EXPECT_EQ(opened, 1);
  {
    // Holds the write grant for the full-text file until the end of the block, as a running build
    // would. The gate is the shared one and goes by the path string, so the handler meets the same
    // grant.
    auto grant = library::IndexWriteGate::shared().acquireBlocking(file(IndexFamily::fullText).string());
    ASSERT_TRUE(grant);
    EXPECT_FALSE(handlers.handler(IndexType::fullText).isUsable(d, key, storage));
    EXPECT_TRUE(handlers.handler(IndexType::fullText).needs(d, key, storage));
    // Still 1 from the check before the block: both isUsable and needs answered without asking for
    // freshness.
    EXPECT_EQ(opened, 1);
  }
  // A body file that is no database is not usable; without a file location it is usable as
  // soon as it exists.
  EXPECT_FALSE(handlers.handler(IndexType::body).isUsable(d, key, storage));
  EXPECT_TRUE(handlers.handler(IndexType::body).isUsable(dictionary(false), key, storage));
}

TEST_F(IndexHandlersTest, SecondaryBuildsWithoutStoresFailInsteadOfSucceeding) {
  // Every function in these stores is left unset, so there is nothing to build with.
  const IndexHandlers handlers(SecondaryIndexStores{});
  auto stream = handlers.handler(IndexType::fullText)
                    .build(dictionary(true), library::LoadSpec{}, storage, runtime::TaskPool::shared(), nullptr);
  // The failure arrives through the stream: build() itself must return normally, since an
  // exception from it would fall outside this check and fail the test.
  EXPECT_THROW(stream.receive(), base::Error);
}

}  // namespace
}  // namespace tarnwick::indexing
