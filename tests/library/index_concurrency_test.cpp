// The index databases across threads (CI runs this executable under ThreadSanitizer): batches
// prepared on the pool while the one before is written, a cancel from another thread in the
// middle of that, and one index-backed source answering several threads at once while a second
// connection writes the same file, and many sources answering threads at once while the pool of
// open index stores closes and opens their stores under them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/checkpointed_build.h"
#include "indexes/index_backed_source.h"
#include "indexes/pooled_index_store.h"
#include "runtime/task_pool.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

using testing::TempDir;

struct Item {
  int value = 0;
  std::string prepared;  // filled on the pool
};

std::vector<std::string> rowsOf(DictionaryIndexStore& store) {
  return store.database().read([](sqlite::Connection& c) {
    std::vector<std::string> rows;
    auto s = c.prepare("SELECT head FROM entry ORDER BY rowid");
    while (s.step()) rows.push_back(s.text(0));
    return rows;
  });
}

// Runs a pipelined build of `count` items in batches of 7; `cancelAt`: a processed count at
// which another thread cancels the token.
void pipelinedBuild(DictionaryIndexStore& store, const std::filesystem::path& source, runtime::TaskPool& pool,
                    int count, std::int64_t cancelAt) {
  CheckpointedIndexBuild build(store.database(), std::string(DictionaryIndexStore::kIndexVersion), 7);
  build.setPreparePool(&pool);
  const std::int64_t offset = build.resumeOffset(source).value_or(0);
  IndexBuildToken token;
  std::thread canceller;
  std::atomic<bool> asked{false};
  try {
    build.run<Item>(
        [&](const std::function<void(Item&&)>& sink) {
          for (int i = 0; i < count; ++i) sink(Item{i, {}});
        },
        count, offset, source, token,
        [&](const IndexingProgress& p) {
          if (cancelAt > 0 && p.processed >= cancelAt && !asked.exchange(true)) {
            canceller = std::thread([&token] { token.cancel(); });
          }
        },
        [](std::vector<Item>& batch, sqlite::Connection& c) {
          auto insert = c.prepare("INSERT INTO entry(folded, head, display, body, seal) VALUES (?, ?, '[]', x'', 0)");
          for (const Item& item : batch) {
            if (item.prepared.empty()) throw std::runtime_error("an item was written unprepared");
            insert.bindText(1, item.prepared).bindText(2, item.prepared).run();
            insert.reset();
          }
        },
        [](std::vector<Item>& batch) {
          for (Item& item : batch) item.prepared = "item " + std::to_string(item.value);
        });
  } catch (const base::OperationCancelled&) {
    if (canceller.joinable()) canceller.join();
    throw;
  }
  if (canceller.joinable()) canceller.join();
}

TEST(IndexConcurrency, PipelinedBuildCancelledFromAnotherThreadResumesToTheSameRows) {
  TempDir dir;
  const auto source = dir / "source.txt";
  testing::writeText(source, "source");
  runtime::TaskPool pool(2);
  const int count = 3000;
  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) expected.push_back("item " + std::to_string(i));

  DictionaryIndexStore store(dir / "body.sqlite");
  EXPECT_THROW(pipelinedBuild(store, source, pool, count, 1000), base::OperationCancelled);
  const auto partial = rowsOf(store);
  EXPECT_GE(partial.size(), 1000u);
  EXPECT_LT(partial.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(store.meta(MetaKey::builtCount), std::to_string(partial.size()));
  pipelinedBuild(store, source, pool, count, 0);
  EXPECT_EQ(rowsOf(store), expected);
  EXPECT_TRUE(store.isFresh(source));
}

TEST(IndexConcurrency, OneSourceAnswersManyThreadsWhileAnotherConnectionWrites) {
  TempDir dir;
  std::string text = "#NAME \"Threads\"\n\n";
  for (int i = 0; i < 400; ++i) text += "word" + std::to_string(i) + "\n\t[m1]article " + std::to_string(i) + "[/m]\n";
  testing::writeText(dir / "t.dsl", text);
  auto reader = dsl::IndexedDSLDictionary::open(dir / "t.dsl");
  runtime::TaskPool pool(2);
  IndexBuildToken token;
  BodyIndexBuild::performDSLBuild(dir / "body.sqlite", reader->dictionary(),
                                  static_cast<std::int64_t>(reader->entryCount()), {.batchSize = 50, .pool = &pool},
                                  token, {});
  auto index = openIndexBackedSource(dir / "body.sqlite", dir / "t.dsl", dict::DictionaryFormat::dsl);
  ASSERT_TRUE(index);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < 400; i += 4) {
        const std::string word = "word" + std::to_string(i);
        if (index->lookupExact(word) != reader->lookupExact(word)) ++mismatches;
        if (index->prefixMatching(word, 3).empty()) ++mismatches;
      }
    });
  }
  // A second connection writes meanwhile (WAL: the readers go on).
  DictionaryIndexStore writer(dir / "body.sqlite");
  for (int i = 0; i < 50; ++i) writer.setMeta("note", std::to_string(i));
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Four threads look words up across six sources while the pool keeps one store open: each
// look-up's store is closed by the next look-up on another thread, sometimes while it is still
// in use, and opened again; every answer stays the reader's.
TEST(IndexConcurrency, SourcesAnswerThreadsWhileThePoolClosesTheirStores) {
  struct Capacity {
    std::size_t kept = IndexStorePool::capacity();
    Capacity() { IndexStorePool::setCapacity(1); }
    ~Capacity() { IndexStorePool::setCapacity(kept); }
  } capacity;
  TempDir dir;
  std::string text = "#NAME \"Pooled\"\n\n";
  for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + "\n\t[m1]article " + std::to_string(i) + "[/m]\n";
  testing::writeText(dir / "t.dsl", text);
  auto reader = dsl::IndexedDSLDictionary::open(dir / "t.dsl");
  IndexBuildToken token;
  BodyIndexBuild::performDSLBuild(dir / "body.sqlite", reader->dictionary(),
                                  static_cast<std::int64_t>(reader->entryCount()), {}, token, {});
  std::vector<std::shared_ptr<const dict::DictionarySource>> sources;
  for (int s = 0; s < 6; ++s) {
    // An index names the folder it was built in: each copy lies in a folder of that name.
    const auto copy = dir / std::to_string(s) / dir.path().filename();
    std::filesystem::create_directories(copy);
    std::filesystem::copy_file(dir / "t.dsl", copy / "t.dsl");
    std::filesystem::last_write_time(copy / "t.dsl", std::filesystem::last_write_time(dir / "t.dsl"));
    std::filesystem::copy_file(dir / "body.sqlite", copy / "body.sqlite");
    sources.push_back(openIndexBackedSource(copy / "body.sqlite", copy / "t.dsl", dict::DictionaryFormat::dsl));
    ASSERT_TRUE(sources.back());
  }
  const std::uint64_t reopened = IndexStorePool::reopenCount();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < 60; i += 2) {
        const std::string word = "word" + std::to_string(i);
        const auto& source = *sources[static_cast<std::size_t>(i + t) % sources.size()];
        if (source.lookupExact(word) != reader->lookupExact(word)) ++mismatches;
        if (source.prefixMatching(word, 3).empty()) ++mismatches;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(IndexStorePool::reopenCount(), reopened);
  EXPECT_LE(IndexStorePool::openCount(), 1u);
}

}  // namespace
}  // namespace tarnwick::library
