// The history service against real history databases in temporary folders.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "files.h"
#include "gate.h"
#include "library/history_store.h"
#include "indexes/sqlite_database.h"
#include "l10n/localizer.h"
#include "l10n/reader_l10n.h"
#include "lookup/lookup_history_service.h"
#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"
#include "temp_dir.h"

namespace tarnwick::lookup {
namespace {

using Record = LookupHistoryService::Record;
using namespace std::chrono_literals;

std::vector<std::string> queries(const std::vector<Record>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.query);
  return out;
}

library::StoredTime at(int seconds) { return library::StoredTime(std::chrono::seconds(1'700'000'000 + seconds)); }

// One service over a folder; the store is opened and closed by the test around it.
struct Harness {
  tarnwick::testing::TempDir dir;
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{2};
  std::unique_ptr<LookupHistoryService> service;
  std::vector<std::vector<std::string>> published;
  runtime::Subscription subscription;

  Harness() { restart(); }
  ~Harness() { service.reset(); }

  std::filesystem::path file() const { return dir.path() / "history" / "Library.sqlite"; }

  void restart() {
    service.reset();
    service = std::make_unique<LookupHistoryService>(ui, pool, dir.path() / "history");
    subscription = service->updates().listen(
        [this](const LookupHistoryService::Log& log) { published.push_back(queries(*log)); });
  }
  bool open() {
    std::optional<bool> result;
    service->open([&](bool ok) { result = ok; });
    EXPECT_TRUE(ui.runUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  }
  // Writes the database as a previous run left it.
  void seed(const std::vector<std::string>& stored, std::optional<std::int64_t> current,
            std::optional<std::int64_t> selected) {
    std::filesystem::create_directories(file().parent_path());
    library::HistoryStore store(file());
    for (std::size_t i = 0; i < stored.size(); ++i) store.append(stored[i], at(static_cast<int>(i)));
    if (current) store.setCurrentIndex(*current);
    store.setSelectedEntryIndex(selected);
  }
  std::optional<std::vector<Record>> exported() {
    std::optional<std::optional<std::vector<Record>>> result;
    service->exportRecords([&](std::optional<std::vector<Record>> r) { result = std::move(r); });
    EXPECT_TRUE(ui.runUntil([&] { return result.has_value(); }));
    return result.value_or(std::nullopt);
  }
  HistoryImportOutcome importOutcome(std::vector<HistoryImportEntry> entries, bool replace) {
    std::optional<HistoryImportOutcome> result;
    service->applyImported(std::move(entries), replace, "en", [&](HistoryImportOutcome r) { result = std::move(r); });
    EXPECT_TRUE(ui.runUntil([&] { return result.has_value(); }));
    return result.value_or(HistoryImportOutcome{});
  }
  // The status line of an import; nothing when it was not applied.
  std::optional<std::string> import(std::vector<HistoryImportEntry> entries, bool replace) {
    return importOutcome(std::move(entries), replace).line;
  }
};

TEST(LookupHistoryService, OpeningRestoresTheLastQueryOnce) {
  struct Case {
    std::string name;
    std::vector<std::string> stored;
    std::optional<std::int64_t> current;
    std::optional<std::size_t> cursor;
    std::optional<std::string> restored;
  };
  const std::vector<Case> cases{
      {"stored index past the end", {"a", "b", "c"}, 5, 2, "c"},
      {"stored index -1", {"a", "b", "c"}, -1, 0, "a"},
      {"no stored index", {"a", "b", "c"}, std::nullopt, 2, "c"},
      {"middle", {"a", "b", "c"}, 1, 1, "b"},
      {"empty store", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    Harness h;
    h.seed(c.stored, c.current, 4);
    ASSERT_TRUE(h.open()) << c.name;
    EXPECT_EQ(queries(h.service->log()), c.stored) << c.name;
    EXPECT_EQ(h.service->cursor(), c.cursor) << c.name;
    const auto restored = h.service->restore();
    EXPECT_EQ(restored.has_value(), c.restored.has_value()) << c.name;
    if (restored) {
      EXPECT_EQ(restored->query, *c.restored) << c.name;
      EXPECT_EQ(restored->savedSelectionIndex, 4) << c.name;
    }
    EXPECT_EQ(h.service->restore(), std::nullopt) << c.name << ": only once";
  }
}

// A history file SQLite finds damaged is moved aside and the history starts empty in a new file;
// the hook hears of it. A file that is not damaged but not ours is left as it is.
TEST(LookupHistoryService, DamagedFileIsSetAsideAndTheHistoryStartsEmpty) {
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path&)> damage;
    bool setAside;
  };
  auto overwrite = [](std::uint64_t offset, std::size_t length, std::string text = {}) {
    return [=](const std::filesystem::path& file) {
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(offset));
      const std::string bytes = text.empty() ? std::string(length, '\xA5') : text;
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
  };
  const std::vector<Case> cases{
      {"one page of the table overwritten", overwrite(2 * 4096, 4096), true},
      {"the header overwritten: no database", overwrite(0, 100), true},
      {"a foreign file with our table", [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         library::sqlite::Database foreign(file, library::sqlite::Configuration::defaults(), library::sqlite::OpenMode::readWriteCreate);
         foreign.write([](library::sqlite::Connection& c) { c.execute("CREATE TABLE lookup_history (x)"); });
       }, false},
  };
  for (const Case& c : cases) {
    Harness h;
    std::vector<std::string> stored;
    for (int i = 0; i < 60; ++i) stored.push_back(std::string(300, 'q') + std::to_string(i));  // several pages
    h.seed(stored, 2, std::nullopt);
    c.damage(h.file());
    const auto before = tarnwick::testing::readBytes(h.file());
    int heard = 0;
    h.service->setOnDamagedStoreSetAside([&] { ++heard; });
    const std::filesystem::path aside = h.file().string() + ".damaged";
    if (!c.setAside) {
      EXPECT_FALSE(h.open()) << c.name;
      EXPECT_EQ(heard, 0) << c.name;
      EXPECT_FALSE(std::filesystem::exists(aside)) << c.name;
      EXPECT_EQ(tarnwick::testing::readBytes(h.file()), before) << c.name << ": left as it was";
      continue;
    }
    ASSERT_TRUE(h.open()) << c.name;
    EXPECT_EQ(heard, 1) << c.name;
    EXPECT_TRUE(h.service->log().empty()) << c.name;
    EXPECT_EQ(tarnwick::testing::readBytes(aside), before) << c.name << ": kept as it was";
    // The new file takes the history of this run and gives it to the next.
    h.service->record("after the damage");
    h.restart();
    ASSERT_TRUE(h.open()) << c.name;
    EXPECT_EQ(queries(h.service->log()), std::vector<std::string>{"after the damage"}) << c.name;
  }
}

TEST(LookupHistoryService, RecordingTrimsAndSkipsRepeats) {
  Harness h;
  h.seed({"old"}, 0, std::nullopt);
  ASSERT_TRUE(h.open());
  h.service->record("  dog\n");
  h.service->record("dog");
  h.service->record("Dog");
  h.service->record("caf\u0065\u0301");  // canonically equal to "café"
  h.service->record("caf\u00E9");
  h.service->record(" \n ");
  EXPECT_EQ(queries(h.service->log()), (std::vector<std::string>{"old", "dog", "Dog", "caf\u00E9"}));
  EXPECT_EQ(h.service->cursor(), 3u);
  EXPECT_EQ(h.service->restore(), std::nullopt);  // recording ended the restoration

  // Everything reached the store with the cursor.
  h.service.reset();
  library::HistoryStore store(h.file());
  EXPECT_EQ(queries(store.orderedHistory()), (std::vector<std::string>{"old", "dog", "Dog", "caf\u00E9"}));
  EXPECT_EQ(store.currentIndex(), 3);
}

TEST(LookupHistoryService, QueriesRecordedBeforeOpeningAreMerged) {
  Harness h;
  h.seed({"a", "b"}, 0, 1);
  h.service->record("b");  // equal to the last stored query: not stored again
  h.service->record("c");
  h.service->record("d");
  for (const Record& r : h.service->log()) EXPECT_LT(*r.id, 0) << "in memory only";
  ASSERT_TRUE(h.open());
  EXPECT_EQ(queries(h.service->log()), (std::vector<std::string>{"a", "b", "c", "d"}));
  for (const Record& r : h.service->log()) EXPECT_GT(*r.id, 0) << "stored";
  EXPECT_EQ(h.service->cursor(), 3u);
  EXPECT_EQ(h.service->restore(), std::nullopt);
}

TEST(LookupHistoryService, DeletingAProvisionalRecordNeverRemovesAStoredOne) {
  Harness h;
  // The store cannot be opened yet: two records live only in memory.
  std::shared_ptr<library::HistoryStoring> later;
  h.service->setStoreOpener([&](const std::optional<std::filesystem::path>&) { return later; });
  ASSERT_FALSE(h.open());
  h.service->record("x");
  h.service->record("y");
  const std::vector<Record> memory = h.service->log();
  ASSERT_EQ(memory.size(), 2u);

  // The store holds records whose identifiers are 1, 2, 3 — the numbers a count-based
  // provisional identifier would have reused.
  h.seed({"s1", "s2", "s3"}, 2, std::nullopt);
  later = std::make_shared<library::HistoryStore>(h.file());
  ASSERT_TRUE(h.open());
  EXPECT_EQ(queries(h.service->log()), (std::vector<std::string>{"s1", "s2", "s3", "x", "y"}));

  // Deleting by the old provisional identifiers touches nothing stored.
  for (const Record& r : memory) h.service->deleteRecord(*r.id);
  EXPECT_EQ(queries(later->orderedHistory()), (std::vector<std::string>{"s1", "s2", "s3", "x", "y"}));

  // Deleting the last record while the cursor is on it moves the cursor to the new last.
  h.service->deleteRecord(*h.service->log().back().id);
  EXPECT_EQ(h.service->cursor(), 3u);
  EXPECT_EQ(later->currentIndex(), 3);
  EXPECT_EQ(queries(later->orderedHistory()), (std::vector<std::string>{"s1", "s2", "s3", "x"}));
}

TEST(LookupHistoryService, DeletingTheOnlyRecordEmptiesTheCursor) {
  Harness h;
  ASSERT_TRUE(h.open());
  h.service->record("only");
  h.service->deleteRecord(*h.service->log().front().id);
  EXPECT_TRUE(h.service->log().empty());
  EXPECT_EQ(h.service->cursor(), std::nullopt);
  h.service.reset();
  EXPECT_EQ(library::HistoryStore(h.file()).currentIndex(), -1);
}

TEST(LookupHistoryService, ExportFailsWithoutAStore) {
  Harness h;
  h.service->setStoreOpener([](const std::optional<std::filesystem::path>&) { return nullptr; });
  h.service->record("kept in memory");
  EXPECT_EQ(h.exported(), std::nullopt);
  EXPECT_EQ(h.import({{"x", at(1)}}, true), std::nullopt);
  EXPECT_EQ(queries(h.service->log()), std::vector<std::string>{"kept in memory"});

  Harness closed;
  closed.service->cancel();
  EXPECT_EQ(closed.exported(), std::nullopt);
  closed.service->record("after cancel");
  EXPECT_TRUE(closed.service->log().empty());
  EXPECT_FALSE(closed.open());
}

TEST(LookupHistoryService, ImportReplacesOrMergesWithoutDuplicates) {
  Harness h;
  h.seed({"a", "b"}, 1, std::nullopt);
  ASSERT_TRUE(h.open());
  const auto stored = h.exported();
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->size(), 2u);

  // A backup holding the stored rows (times to the millisecond) and two new ones.
  std::vector<HistoryImportEntry> backup;
  for (const Record& r : *stored) backup.push_back({r.query, r.createdAt});
  backup.push_back({"late", at(50)});
  backup.push_back({"early", at(20)});
  EXPECT_EQ(h.import(backup, false), "history (4 imported)");
  EXPECT_EQ(queries(h.service->log()), (std::vector<std::string>{"a", "b", "early", "late"}));
  EXPECT_EQ(h.service->cursor(), 3u);
  // The same backup again adds nothing.
  EXPECT_EQ(h.import(backup, false), "history (4 imported)");
  EXPECT_EQ(h.exported()->size(), 4u);
  // The store keeps milliseconds, a backup whole seconds: the same look-up read back from a
  // backup is the record already stored.
  EXPECT_TRUE(h.import({{"precise", at(70) + std::chrono::milliseconds(437)}}, false).has_value());
  EXPECT_EQ(h.exported()->size(), 5u);
  EXPECT_TRUE(h.import({{"precise", at(70)}}, false).has_value());
  EXPECT_EQ(h.exported()->size(), 5u);

  // Replace: stored oldest first, whatever the given order.
  EXPECT_EQ(h.import({{"newest", at(300)}, {"oldest", at(100)}, {"middle", at(200)}}, true),
            "history replaced (3 entries)");
  EXPECT_EQ(queries(*h.exported()), (std::vector<std::string>{"oldest", "middle", "newest"}));
  EXPECT_EQ(h.published.back(), (std::vector<std::string>{"oldest", "middle", "newest"}));
}

// Repeated merging imports of different backups leave the store under its bound, the newest rows
// by time kept; a store that already held more than the bound does not grow.
// The history's part of an import summary is written in the summary's language: both of its
// lines in every interface language, the count kept.
TEST(LookupHistoryService, TheImportLinesAreTranslatedInEveryInterfaceLanguage) {
  const l10n::Argument count{"7"};
  for (const std::string_view key : {LookupHistoryService::kMergedKey, LookupHistoryService::kReplacedKey}) {
    const std::string english = l10n::ReaderL10n::render(key, std::span(&count, 1), std::string("en"));
    for (const std::string_view language : l10n::kInterfaceLanguages) {
      if (language == "en") continue;
      const std::string line = l10n::ReaderL10n::render(key, std::span(&count, 1), std::string(language));
      EXPECT_NE(line, english) << language << ": " << key;
      EXPECT_NE(line.find('7'), std::string::npos) << language << ": " << line;
    }
  }
}

// A store that takes look-ups but refuses an import's rows, as a full disk does.
class RefusingStore final : public library::HistoryStoring {
 public:
  library::LookupHistoryRecord append(const std::string& query, library::StoredTime at) override {
    return inner_->append(query, at);
  }
  std::vector<library::LookupHistoryRecord> orderedHistory(std::optional<std::int64_t> limit) override {
    return inner_->orderedHistory(limit);
  }
  void deleteID(std::int64_t id) override { inner_->deleteID(id); }
  void setHistory(const std::vector<library::LookupHistoryRecord>&) override { refuse(); }
  void appendAll(const std::vector<library::LookupHistoryRecord>&) override { refuse(); }
  void setCurrentIndex(std::int64_t index) override { inner_->setCurrentIndex(index); }
  std::optional<std::int64_t> currentIndex() override { return inner_->currentIndex(); }
  void setSelectedEntryIndex(std::optional<std::int64_t> index) override { inner_->setSelectedEntryIndex(index); }
  std::optional<std::int64_t> selectedEntryIndex() override { return inner_->selectedEntryIndex(); }

 private:
  [[noreturn]] static void refuse() { throw std::runtime_error("database or disk is full"); }
  std::unique_ptr<library::HistoryStore> inner_ = library::HistoryStore::inMemory();
};

// An import the store refuses says why in the import's language — every interface language —
// with the store's own message after it; the history stays as it was.
TEST(LookupHistoryService, ARefusedImportSaysWhyInTheImportsLanguage) {
  Harness h;
  h.service->setStoreOpener([](const auto&) { return std::make_shared<RefusingStore>(); });
  h.service->setLocalizer([](std::string_view key, std::span<const l10n::Argument> arguments, std::string_view language) {
    return l10n::ReaderL10n::render(key, arguments, std::string(language));  // as the view model renders
  });
  ASSERT_TRUE(h.open());
  const std::string english = l10n::ReaderL10n::render(LookupHistoryService::kNotSavedKey,
                                                       std::vector<l10n::Argument>{{"database or disk is full"}},
                                                       std::string("en"));
  for (const std::string_view language : l10n::kInterfaceLanguages) {
    SCOPED_TRACE(language);
    for (const bool replace : {false, true}) {
      std::optional<HistoryImportOutcome> outcome;
      h.service->applyImported({{"alpha", at(1)}}, replace, std::string(language),
                               [&](HistoryImportOutcome o) { outcome = std::move(o); });
      ASSERT_TRUE(h.ui.runUntil([&] { return outcome.has_value(); }));
      EXPECT_FALSE(outcome->line);
      ASSERT_TRUE(outcome->failure);
      EXPECT_NE(outcome->failure->find("database or disk is full"), std::string::npos) << *outcome->failure;
      if (language == "en") {
        EXPECT_EQ(*outcome->failure, "the history could not be saved: database or disk is full");
      } else {
        EXPECT_NE(*outcome->failure, english) << "the reason is worded in " << language;
      }
    }
  }
  EXPECT_EQ(h.exported().value_or(std::vector<Record>{}).size(), 0u);
}

TEST(LookupHistoryService, MergingImportsKeepTheStoreUnderItsBound) {
  const auto backup = [](const std::string& prefix, int from) {
    std::vector<HistoryImportEntry> entries;
    for (int i = 0; i < 4; ++i) entries.push_back({prefix + std::to_string(i), at(from + i)});
    return entries;
  };
  {
    Harness h;
    h.seed({"own0", "own1"}, 1, std::nullopt);
    ASSERT_TRUE(h.open());
    h.service->setMaxStoredRecords(5);
    EXPECT_TRUE(h.import(backup("x", 100), false).has_value());
    EXPECT_EQ(queries(*h.exported()), (std::vector<std::string>{"own1", "x0", "x1", "x2", "x3"}));
    EXPECT_TRUE(h.import(backup("y", 200), false).has_value());
    EXPECT_EQ(queries(*h.exported()), (std::vector<std::string>{"x3", "y0", "y1", "y2", "y3"}));
    EXPECT_EQ(queries(h.service->log()), (std::vector<std::string>{"x3", "y0", "y1", "y2", "y3"}));
  }
  {
    Harness h;
    h.seed({"own0", "own1", "own2", "own3", "own4", "own5"}, 5, std::nullopt);
    ASSERT_TRUE(h.open());
    h.service->setMaxStoredRecords(5);
    EXPECT_TRUE(h.import(backup("z", 3), false).has_value());
    // As many rows as before the import, the newest by time.
    EXPECT_EQ(queries(*h.exported()), (std::vector<std::string>{"z0", "own4", "z1", "own5", "z2", "z3"}));
  }
}

// The real store, counting the import's writes, with a gate that holds appendAll on the pool.
class GatedHistoryStore final : public library::HistoryStoring {
 public:
  explicit GatedHistoryStore(const std::filesystem::path& file) : store_(file) {}
  library::LookupHistoryRecord append(const std::string& query, library::StoredTime at) override {
    return store_.append(query, at);
  }
  std::vector<Record> orderedHistory(std::optional<std::int64_t> limit) override { return store_.orderedHistory(limit); }
  void deleteID(std::int64_t id) override { store_.deleteID(id); }
  void setHistory(const std::vector<Record>& records) override { store_.setHistory(records); }
  void appendAll(const std::vector<Record>& records) override {
    ++appendAlls;
    entered = true;
    gate.wait(std::stop_token());
    store_.appendAll(records);
  }
  void setCurrentIndex(std::int64_t index) override { store_.setCurrentIndex(index); }
  std::optional<std::int64_t> currentIndex() override { return store_.currentIndex(); }
  void setSelectedEntryIndex(std::optional<std::int64_t> index) override { store_.setSelectedEntryIndex(index); }
  std::optional<std::int64_t> selectedEntryIndex() override { return store_.selectedEntryIndex(); }

  library::HistoryStore& real() { return store_; }
  std::atomic<int> appendAlls{0};
  std::atomic<bool> entered{false};
  tarnwick::testing::Gate gate;

 private:
  library::HistoryStore store_;
};

TEST(LookupHistoryService, AnImportIsWrittenOnThePoolInOneTransactionWhileTheUiRuns) {
  Harness h;
  h.seed({"a", "b"}, 1, std::nullopt);
  std::shared_ptr<GatedHistoryStore> gated;
  h.service->setStoreOpener([&](const std::optional<std::filesystem::path>& path) {
    gated = std::make_shared<GatedHistoryStore>(*path);
    return gated;
  });
  ASSERT_TRUE(h.open());
  std::vector<HistoryImportEntry> backup;
  for (int i = 0; i < 5'000; ++i) backup.push_back({"q" + std::to_string(i), at(100 + i)});
  std::optional<HistoryImportOutcome> outcome;
  h.service->applyImported(backup, false, "en", [&](HistoryImportOutcome o) { outcome = std::move(o); });
  ASSERT_TRUE(h.ui.runUntil([&] { return gated->entered.load(); }));
  // The write is held on the pool: the UI executor keeps running other work, a look-up included.
  bool ran = false;
  h.ui.post([&] { ran = true; });
  ASSERT_TRUE(h.ui.runUntil([&] { return ran; }));
  EXPECT_FALSE(outcome.has_value()) << "the import has not finished while the UI ran";
  h.service->record("during");
  gated->gate.open();
  ASSERT_TRUE(h.ui.runUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->line, "history (5000 imported)");
  EXPECT_EQ(gated->appendAlls, 1) << "every new row in one write";
  const auto stored = h.exported();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size(), 5'003u);
  EXPECT_EQ(queries(h.service->log()), queries(*stored)) << "the log holds the look-up made meanwhile, once";

  // A write that fails leaves the history as it was and says why.
  gated->real().dbQueue().write([](library::sqlite::Connection& c) {
    c.execute("CREATE TRIGGER refuse BEFORE INSERT ON lookup_history WHEN NEW.query = 'bad' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  const auto failed = h.importOutcome({{"fine", at(9'000)}, {"bad", at(9'001)}}, false);
  EXPECT_FALSE(failed.line.has_value());
  ASSERT_TRUE(failed.failure.has_value());
  EXPECT_NE(failed.failure->find("refused"), std::string::npos) << *failed.failure;
  EXPECT_EQ(h.exported()->size(), 5'003u);
  EXPECT_EQ(queries(h.service->log()), queries(*stored));
}

TEST(LookupHistoryService, TheInMemoryLogIsBounded) {
  // A small bound shows the mechanism; the default bound is checked once below.
  constexpr std::size_t limit = 40;
  Harness h;
  h.service->setMaxLogRecords(limit);
  ASSERT_TRUE(h.open());
  std::vector<HistoryImportEntry> many;
  const std::size_t total = limit + 25;
  for (std::size_t i = 0; i < total; ++i) many.push_back({"q" + std::to_string(i), at(static_cast<int>(i))});
  ASSERT_TRUE(h.import(many, true).has_value());
  ASSERT_EQ(h.service->log().size(), limit);
  EXPECT_EQ(h.service->log().front().query, "q25");
  EXPECT_EQ(h.exported()->size(), total);  // the store keeps everything

  // Recording past the bound drops the oldest; the new record is current.
  h.service->record("newest");
  ASSERT_EQ(h.service->log().size(), limit);
  EXPECT_EQ(h.service->log().front().query, "q26");
  EXPECT_EQ(h.service->cursor(), limit - 1);

  // Indexes written to the store count the records left out of the log.
  h.service->markCurrent(h.service->log()[10].id);
  EXPECT_EQ(h.service->cursor(), 10u);
  h.service->flush(7);
  h.restart();
  h.service->setMaxLogRecords(limit);
  ASSERT_TRUE(h.open());
  const auto restored = h.service->restore();
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->query, "q36");
  EXPECT_EQ(restored->savedSelectionIndex, 7);
  EXPECT_EQ(h.service->cursor(), 10u);

  // Without a store the log is bounded too, provisional identifiers still never reused.
  Harness memory;
  memory.service->setStoreOpener([](const std::optional<std::filesystem::path>&) { return nullptr; });
  memory.service->setMaxLogRecords(limit);
  for (std::size_t i = 0; i < total; ++i) memory.service->record("m" + std::to_string(i));
  ASSERT_EQ(memory.service->log().size(), limit);
  EXPECT_EQ(memory.service->cursor(), limit - 1);
  EXPECT_EQ(memory.service->log().back().id, -static_cast<std::int64_t>(total));

  // The default bound, over an imported history larger than it.
  Harness large;
  ASSERT_TRUE(large.open());
  std::vector<HistoryImportEntry> all;
  for (std::size_t i = 0; i < LookupHistoryService::kMaxLogRecords + 1; ++i) all.push_back({"x", at(0)});
  ASSERT_TRUE(large.import(all, true).has_value());
  EXPECT_EQ(large.service->log().size(), LookupHistoryService::kMaxLogRecords);
}

TEST(LookupHistoryService, ConcurrentOpensShareOneOpening) {
  Harness h;
  int opened = 0;
  h.service->setStoreOpener([&](const std::optional<std::filesystem::path>& path) {
    ++opened;
    std::filesystem::create_directories(path->parent_path());
    return std::make_shared<library::HistoryStore>(*path);
  });
  std::vector<bool> results;
  h.service->open([&](bool ok) { results.push_back(ok); });
  h.service->open([&](bool ok) { results.push_back(ok); });
  ASSERT_TRUE(h.ui.runUntil([&] { return results.size() == 2; }));
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(h.open());
  EXPECT_EQ(opened, 1);

  // An opening that arrives after cancel() is dropped.
  Harness late;
  std::optional<bool> result;
  late.service->open([&](bool ok) { result = ok; });
  late.service->cancel();
  EXPECT_EQ(result, false);
  late.pool.submit(runtime::TaskPriority::utility, [](std::stop_token) {});
  late.ui.runUntil([] { return false; }, 200ms);
  EXPECT_FALSE(late.service->hasStore());
}

// The thread on which the last reference to a failure is dropped (its exception object freed).
std::atomic<std::thread::id> failureFreedOn;
struct TrackedFailure : std::runtime_error {
  TrackedFailure() : std::runtime_error("tracked") {}
  ~TrackedFailure() override { failureFreedOn = std::this_thread::get_id(); }
};

// A UI executor that holds a pool thread which posts to it until the test lets it go.
class HoldingExecutor final : public runtime::UiExecutor {
 public:
  void post(Job job) override {
    inner.post(std::move(job));
    if (std::this_thread::get_id() != testThread) release.wait();
  }
  void postAfter(Clock::duration delay, Job job) override { inner.postAfter(delay, std::move(job)); }
  bool isCurrent() const override { return inner.isCurrent(); }
  Clock::time_point now() const override { return inner.now(); }

  runtime::ManualExecutor inner;
  const std::thread::id testThread = std::this_thread::get_id();
  std::latch release{1};
};

// A failure to open is handed to the UI thread whole: the opening job keeps no reference to it
// once it is posted, so it is never freed on the pool thread beside a read on the UI thread.
TEST(LookupHistoryService, AnOpeningFailureMovesToTheUiThread) {
  HoldingExecutor ui;
  runtime::TaskPool pool(1);
  auto service = std::make_unique<LookupHistoryService>(ui, pool, std::nullopt);
  service->setStoreOpener([](const auto&) -> std::shared_ptr<library::HistoryStoring> { throw TrackedFailure(); });
  std::optional<bool> opened;
  service->open([&](bool ok) { opened = ok; });
  ASSERT_TRUE(ui.inner.runUntil([&] { return opened.has_value(); }));
  EXPECT_FALSE(*opened);
  service.reset();  // lets go of the failure it kept
  ui.release.count_down();
  pool.stop();  // the opening job has returned
  EXPECT_EQ(failureFreedOn.load(), std::this_thread::get_id());
}

}  // namespace
}  // namespace tarnwick::lookup
