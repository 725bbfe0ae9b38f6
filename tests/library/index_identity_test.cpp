// An index file answers only for the dictionary it was built for: at every load (the format
// table's index-first road) and at every reopen of a loaded dictionary's pooled store, whatever
// was copied, emptied or replaced under it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dict/dictionary_entry.h"
#include "dict/dictionary_format.h"
#include "dict/dictionary_source.h"
#include "dict/open_context.h"
#include "files.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/checkpointed_build.h"
#include "indexes/dictionary_index_store.h"
#include "indexes/index_backed_source.h"
#include "indexes/index_build.h"
#include "indexes/index_storage.h"
#include "indexes/pooled_index_store.h"
#include "indexes/sqlite_database.h"
#include "library/format_loads.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

using testing::TempDir;

// Two dictionaries of one size, written with one modification time (two files written in the
// same clock tick get exactly that), each with its body index in its own key folder.
struct TwoDictionaries {
  TempDir dir;
  IndexStorage storage{dir / "data"};
  std::filesystem::path dsl[2] = {dir / "IX00.dsl", dir / "IX01.dsl"};
  std::string key[2];

  TwoDictionaries() {
    for (int i = 0; i < 2; ++i) {
      const std::string n = "0" + std::to_string(i);
      testing::writeText(dsl[i], "#NAME \"IX" + n + "\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n" +
                                     "only" + n + "\n\t[m1]only in IX" + n + "[/m]\n");
    }
    std::filesystem::last_write_time(dsl[1], std::filesystem::last_write_time(dsl[0]));
    for (int i = 0; i < 2; ++i) {
      key[i] = IndexKey::deriveForSourceAt(dsl[i]).value();
      build(i);
    }
  }
  std::filesystem::path body(int i) const { return storage.url(IndexFamily::body, key[i]); }
  void build(int i) const {
    auto reader = dsl::IndexedDSLDictionary::open(dsl[i]);
    IndexBuildToken token;
    BodyIndexBuild::performDSLBuild(storage.ensuredURL(IndexFamily::body, key[i]), reader->dictionary(),
                                    static_cast<std::int64_t>(reader->entryCount()), {}, token, {});
  }
  dict::DictionarySourcePtr load(int i) const {
    LoadSpec request;
    request.url = dsl[i];
    request.indexingEnabled = true;
    request.openingSnapshots = false;
    request.indexKey = key[i];
    return FormatLoads::dsl(request, storage, dict::OpenContext{}).source;
  }
};

// What the first dictionary's look-ups show: the text of each entry for "only00" and "only01".
std::vector<std::string> answers(const dict::DictionarySource& source) {
  std::vector<std::string> texts;
  for (const char* word : {"only00", "only01"}) {
    for (const auto& entry : source.lookupExact(word)) texts.push_back(std::string(word) + ": " + entry.markup.plainText());
  }
  return texts;
}

const std::vector<std::string> kOwnAnswers{"only00: only in IX00"};

std::uintmax_t sizeOf(const std::filesystem::path& path) { return std::filesystem::file_size(path); }

// The ways the first dictionary's body index is changed, and whether what stands there then is
// still its own index.
struct Change {
  const char* name;
  void (*apply)(const TwoDictionaries& two);
  bool stillItsOwn;
};

void overwrite(const std::filesystem::path& from, const std::filesystem::path& to) {
  // As `cp` does: the same inode, truncated and written again.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

const Change kChanges[] = {
    {"another dictionary's index copied over it",
     [](const TwoDictionaries& two) { overwrite(two.body(1), two.body(0)); }, false},
    {"another dictionary's index copied over it, its time put back",
     [](const TwoDictionaries& two) {
       const auto modified = std::filesystem::last_write_time(two.body(0));
       overwrite(two.body(1), two.body(0));
       std::filesystem::last_write_time(two.body(0), modified);
     },
     false},
    {"emptied", [](const TwoDictionaries& two) { std::filesystem::resize_file(two.body(0), 0); }, false},
    {"a database without our schema",
     [](const TwoDictionaries& two) {
       sqlite::removeDatabaseFiles(two.body(0));
       sqlite::Database other(two.body(0), sqlite::Configuration::defaults(), sqlite::OpenMode::readWriteCreate);
       other.write([](sqlite::Connection& c) { c.execute("CREATE TABLE notes (text TEXT)"); });
     },
     false},
    {"a copy of its own index put in its place",
     [](const TwoDictionaries& two) {
       const auto copy = two.body(0).parent_path() / "copy.sqlite";
       std::filesystem::copy_file(two.body(0), copy);
       std::filesystem::rename(copy, two.body(0));
     },
     true},
};

// At rest: a load uses the body index only when it proves to be this dictionary's; otherwise the
// dictionary answers from its own file, the file is reported not fresh (so it is rebuilt), is
// given no schema by the check, and the rebuild makes it its own again.
TEST(IndexIdentity, ALoadUsesOnlyTheDictionarysOwnIndex) {
  for (const Change& change : kChanges) {
    SCOPED_TRACE(change.name);
    TwoDictionaries two;
    change.apply(two);
    const std::uintmax_t size = sizeOf(two.body(0));
    {
      const auto loaded = two.load(0);
      ASSERT_TRUE(loaded);
      EXPECT_EQ(loaded->isIndexBacked(), change.stillItsOwn);
      EXPECT_EQ(answers(*loaded), kOwnAnswers);
    }
    bool fresh = false;
    try {
      fresh = DictionaryIndexStore(two.body(0), sqlite::OpenMode::readOnly).isFresh(two.dsl[0]);
    } catch (const std::exception&) {
    }
    EXPECT_EQ(fresh, change.stillItsOwn);
    if (size == 0) {
      EXPECT_EQ(sizeOf(two.body(0)), 0u) << "a check gave the empty file a schema";
    }
    if (change.stillItsOwn) continue;
    two.build(0);
    const auto rebuilt = two.load(0);
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(rebuilt->isIndexBacked());
    EXPECT_EQ(answers(*rebuilt), kOwnAnswers);
    EXPECT_EQ(answers(*two.load(1)), std::vector<std::string>{"only01: only in IX01"});
  }
}

// While loaded: the pool closes the first dictionary's store (one place, taken by the second),
// its index file is changed, and the next look-up reopens it. Only its own index is used again;
// anything else leaves the dictionary answering from its own file, never from another
// dictionary's rows, never with nothing, and the emptied file is given no schema.
TEST(IndexIdentity, AReopenUsesOnlyTheDictionarysOwnIndex) {
  struct Case {
    Change change;
    bool closedByThePool;
  };
  std::vector<Case> cases;
  for (const Change& change : kChanges) {
    cases.push_back({change, true});
    cases.push_back({change, false});  // changed under the open store
  }
  const std::size_t kept = IndexStorePool::capacity();
  IndexStorePool::setCapacity(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.change.name) + (c.closedByThePool ? ", store closed" : ", store open"));
    TwoDictionaries two;
    const auto first = two.load(0);
    ASSERT_TRUE(first && first->isIndexBacked());
    ASSERT_EQ(answers(*first), kOwnAnswers);
    dict::DictionarySourcePtr second;
    if (c.closedByThePool) {
      second = two.load(1);  // takes the pool's one place
      ASSERT_TRUE(second && second->isIndexBacked());
      ASSERT_EQ(answers(*second), std::vector<std::string>{"only01: only in IX01"});
    }
    c.change.apply(two);
    const std::uintmax_t size = sizeOf(two.body(0));
    EXPECT_EQ(answers(*first), kOwnAnswers);
    EXPECT_EQ(first->prefixMatching("only", 5), std::vector<std::string>{"only00"});
    const auto* backed = dynamic_cast<const IndexBackedSourceBase*>(first.get());
    ASSERT_TRUE(backed);
    EXPECT_EQ(backed->answersFromOwnFile(), !c.change.stillItsOwn);
    EXPECT_EQ(first->isIndexBacked(), c.change.stillItsOwn);
    if (size == 0) {
      EXPECT_EQ(sizeOf(two.body(0)), 0u) << "a reopen gave the empty file a schema";
    }
  }
  IndexStorePool::setCapacity(kept);
}

// The loaded store's own writes (the re-stamp after the dictionary's time moved, the mark of a
// damaged article) are in its file at once: none waits in the write-ahead log beside it, where
// SQLite would lay it over whatever file takes the name next. Replaced while the store is open
// with those writes just made, the first dictionary answers from its own file, and the file that
// took its place keeps its own identity: no later load or check takes it for the first's.
TEST(IndexIdentity, TheStoresOwnWritesNeverReachTheFileThatReplacedIt) {
  struct OwnWrite {
    const char* name;
    void (*apply)(const dict::DictionarySource& loaded);
  };
  const OwnWrite kWrites[] = {
      {"the re-stamp of a load after the time moved", [](const dict::DictionarySource&) {}},
      {"the mark of a damaged article",
       [](const dict::DictionarySource& loaded) {
         dynamic_cast<const IndexBackedSourceBase&>(loaded).store()->markDamaged();
       }},
  };
  for (const OwnWrite& write : kWrites) {
    SCOPED_TRACE(write.name);
    TwoDictionaries two;
    // As `touch`, `cp -p` or a restore leave it: the same text, a later time.
    std::filesystem::last_write_time(two.dsl[0],
                                     std::filesystem::last_write_time(two.dsl[0]) + std::chrono::seconds(30));
    {
      const auto first = two.load(0);
      ASSERT_TRUE(first && first->isIndexBacked());
      ASSERT_EQ(answers(*first), kOwnAnswers);
      write.apply(*first);
      overwrite(two.body(1), two.body(0));  // as `cat other > body.sqlite`: the same inode
      EXPECT_EQ(answers(*first), kOwnAnswers);
      EXPECT_FALSE(first->isIndexBacked());
    }  // the store is closed, as at quit
    EXPECT_EQ(CheckpointedIndexBuild::storedMeta(two.body(0), MetaKey::indexKey), two.key[1]);
    EXPECT_EQ(CheckpointedIndexBuild::storedMeta(two.body(0), MetaKey::sourceFingerprint),
              CheckpointedIndexBuild::storedMeta(two.body(1), MetaKey::sourceFingerprint));
    const auto again = two.load(0);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isIndexBacked());
    EXPECT_EQ(answers(*again), kOwnAnswers);
  }
}

// Damage met by a loaded dictionary's look-up: its own file answers that article and every later
// query (never "damaged" for the rest of the session when the file could answer), and the index
// file is marked damaged, so that the next start finds it due and builds it anew.
TEST(IndexDamageWhileLoaded, TheDictionarysOwnFileAnswersAndTheIndexIsDue) {
  struct Damage {
    const char* name;
    const char* sql;
  };
  const Damage kDamages[] = {
      {"a body that does not decode", "UPDATE entry SET body = x'01ffffff00aa' WHERE folded = 'only00'"},
      {"a row whose seal fails", "UPDATE entry SET display = '[\"another\"]' WHERE folded = 'only00'"},
  };
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    TwoDictionaries two;
    const auto first = two.load(0);
    ASSERT_TRUE(first && first->isIndexBacked());
    ASSERT_EQ(answers(*first), kOwnAnswers);
    {
      sqlite::Database other(two.body(0), sqlite::Configuration::indexStore(), sqlite::OpenMode::readWrite);
      other.write([&](sqlite::Connection& c) { c.execute(damage.sql); });
    }
    EXPECT_EQ(answers(*first), kOwnAnswers);
    EXPECT_EQ(first->prefixMatching("only", 5), std::vector<std::string>{"only00"});
    EXPECT_FALSE(first->isIndexBacked());
    EXPECT_TRUE(CheckpointedIndexBuild::needsBuildingAnew(two.body(0)));
  }
}

// The Index folder may be a link the user made (the indexes kept on another disk): builds write
// through it, loads answer from it and the files lie in the folder it names. A key folder that is
// a link stays refused: the key folders are the builds' own, and nothing is written through one.
TEST(IndexFolder, ALinkedIndexFolderIsUsedWhileALinkedKeyFolderIsNot) {
  TempDir dir;
  const std::filesystem::path dsl = dir / "linked.dsl";
  testing::writeText(dsl, "#NAME \"Linked\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n"
                          "linked\n\t[m1]kept on another disk[/m]\n");
  const std::string key = IndexKey::deriveForSourceAt(dsl).value();
  std::filesystem::create_directories(dir / "disk" / "indexes");
  std::filesystem::create_directories(dir / "data");
  std::filesystem::create_directory_symlink(dir / "disk" / "indexes", dir / "data" / "Index");
  const IndexStorage storage(dir / "data");
  const auto build = [&] {
    auto reader = dsl::IndexedDSLDictionary::open(dsl);
    IndexBuildToken token;
    BodyIndexBuild::performDSLBuild(storage.ensuredURL(IndexFamily::body, key), reader->dictionary(),
                                    static_cast<std::int64_t>(reader->entryCount()), {}, token, {});
  };
  const auto load = [&] {
    LoadSpec request;
    request.url = dsl;
    request.indexingEnabled = true;
    request.openingSnapshots = false;
    request.indexKey = key;
    return FormatLoads::dsl(request, storage, dict::OpenContext{}).source;
  };

  ASSERT_NO_THROW(build());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "disk" / "indexes" / key / "body.sqlite"));
  const auto loaded = load();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->isIndexBacked());
  const auto entries = loaded->lookupExact("linked");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].markup.plainText(), "kept on another disk");

  sqlite::removeDatabaseFiles(storage.url(IndexFamily::body, key));
  std::filesystem::remove(dir / "disk" / "indexes" / key);
  std::filesystem::create_directories(dir / "keys");
  std::filesystem::create_directory_symlink(dir / "keys", dir / "disk" / "indexes" / key);
  EXPECT_ANY_THROW(build());
  EXPECT_TRUE(std::filesystem::is_empty(dir / "keys"));
}

}  // namespace
}  // namespace tarnwick::library
