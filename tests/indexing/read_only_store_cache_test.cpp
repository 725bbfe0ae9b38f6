// ReadOnlyStoreCache: kept stores are served again only while their file is the same file, never
// while it is being written, and never after the coordinator said the folder changed.
#include "indexing/read_only_store_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "indexes/index_write_gate.h"
#include "temp_dir.h"

namespace tarnwick::indexing {
namespace {

using tarnwick::testing::TempDir;

// Stands in for an index store: what the file held when it was opened.
struct Snapshot {
  std::string content;
};

void write(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

class ReadOnlyStoreCacheTest : public ::testing::Test {
 // The cases below change the fixture through lambdas.
 public:
  std::unique_ptr<Snapshot> open(const std::filesystem::path& file) {
    if (failOpens) throw std::runtime_error("cannot open");
    std::ifstream in(file, std::ios::binary);
    return std::make_unique<Snapshot>(Snapshot{std::string(std::istreambuf_iterator<char>(in), {})});
  }

  // What a lease of `file` reads; nothing for an empty lease. The lease goes back at once.
  std::optional<std::string> read(const std::filesystem::path& file) {
    auto lease = cache.lease(file);
    if (!lease) return std::nullopt;
    return lease->content;
  }

  TempDir dir;
  std::filesystem::path folder = dir / "key";
  std::filesystem::path file = folder / "fuzzy.sqlite";
  bool failOpens = false;
  ReadOnlyStoreCache<Snapshot> cache{[this](const std::filesystem::path& f) { return open(f); }};

  void SetUp() override {
    std::filesystem::create_directories(folder);
    write(file, "first");
  }
};

TEST_F(ReadOnlyStoreCacheTest, AStoreHandedBackIsServedAgainUntilItsFileChangesOrIsForgotten) {
  struct Case {
    const char* name;
    std::function<void(ReadOnlyStoreCacheTest&)> change;  // made after the first read
    std::optional<std::string> readAfter;
    bool reopened;
  };
  const Case cases[] = {
      {"nothing changed", [](ReadOnlyStoreCacheTest&) {}, "first", false},
      {"the folder forgotten",
       [](ReadOnlyStoreCacheTest& t) { t.cache.forget(t.folder); }, "first", true},
      {"another folder forgotten",
       [](ReadOnlyStoreCacheTest& t) { t.cache.forget(t.dir / "other"); }, "first", false},
      {"the file replaced by another one (new inode)",
       [](ReadOnlyStoreCacheTest& t) {
         std::filesystem::remove(t.file);
         write(t.file, "second, longer");
       },
       "second, longer", true},
      {"the file rewritten in place",
       [](ReadOnlyStoreCacheTest& t) { write(t.file, "rewritten"); }, "rewritten", true},
      {"the file deleted", [](ReadOnlyStoreCacheTest& t) { std::filesystem::remove(t.file); }, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write(file, "first");
    cache.forgetAll();
    ASSERT_EQ(read(file), "first");
    const std::size_t opens = cache.opens();
    EXPECT_EQ(cache.idle(), 1u);
    c.change(*this);
    EXPECT_EQ(read(file), c.readAfter);
    EXPECT_EQ(cache.opens(), opens + (c.reopened ? 1 : 0));
  }
}

TEST_F(ReadOnlyStoreCacheTest, ALeaseOutWhenItsFolderIsForgottenIsClosedWhenItComesBack) {
  {
    auto lease = cache.lease(file);
    ASSERT_TRUE(lease);
    cache.forget(folder);
    write(file, "rebuilt");
  }
  EXPECT_EQ(cache.idle(), 0u);
  EXPECT_EQ(read(file), "rebuilt");
}

TEST_F(ReadOnlyStoreCacheTest, AFileBeingWrittenIsNeitherOpenedNorServedNorKept) {
  ASSERT_EQ(read(file), "first");  // one kept
  const std::size_t opens = cache.opens();
  {
    auto writing = library::IndexWriteGate::shared().acquireBlocking(file.string());
    EXPECT_EQ(read(file), std::nullopt);
    EXPECT_EQ(cache.opens(), opens);
  }
  // A lease taken before the write began is not kept when it comes back during it.
  cache.forgetAll();
  {
    auto lease = cache.lease(file);
    ASSERT_TRUE(lease);
    auto writing = library::IndexWriteGate::shared().acquireBlocking(file.string());
    lease = {};
    EXPECT_EQ(cache.idle(), 0u);
  }
}

TEST_F(ReadOnlyStoreCacheTest, EachConcurrentLeaseHasItsOwnStoreAndAtMostAFewAreKept) {
  std::vector<ReadOnlyStoreCache<Snapshot>::Lease> leases;
  for (int i = 0; i < 4; ++i) leases.push_back(cache.lease(file));
  for (std::size_t i = 1; i < leases.size(); ++i) EXPECT_NE(leases[i].get(), leases[0].get());
  leases.clear();
  EXPECT_EQ(cache.idle(), ReadOnlyStoreCache<Snapshot>::kIdlePerFile);
}

TEST_F(ReadOnlyStoreCacheTest, AFailedOpeningOrAMissingFileGivesAnEmptyLease) {
  failOpens = true;
  EXPECT_EQ(read(file), std::nullopt);
  failOpens = false;
  EXPECT_EQ(read(folder / "phonetic.sqlite"), std::nullopt);
  EXPECT_EQ(read(folder), std::nullopt);  // no regular file
  EXPECT_EQ(read(file), "first");
}

TEST_F(ReadOnlyStoreCacheTest, ADiscardedStoreIsNotKept) {
  {
    auto lease = cache.lease(file);
    lease.discard();
  }
  EXPECT_EQ(cache.idle(), 0u);
}

}  // namespace
}  // namespace tarnwick::indexing
