// The SQLite layer, posting lists, the checkpointed build with its stamps and freshness test,
// and the body index store's queries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/blob.h"
#include "files.h"
#include "indexes/checkpointed_build.h"
#include "indexes/dictionary_index_store.h"
#include "indexes/index_backed_source.h"
#include "indexes/posting_list.h"
#include "indexes/sqlite_database.h"
#include "temp_dir.h"
#include "text/fold.h"

namespace tarnwick::library {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

// Splits the time into whole seconds and microseconds and sets both the access and the
// modification time. For 1700000000.75 that gives 1700000000 and 750000. The assertion is fatal
// only to this helper: on failure it returns here and the calling test runs on with the old time.
void setMtime(const std::filesystem::path& path, double seconds) {
  struct timeval times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_usec = times[1].tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(times[0].tv_sec)) * 1e6);
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}


// --- SQLite layer ---

TEST(SQLiteLayer, WriteBlockRollsBackOnExceptionAndBoundTextStaysData) {
  TempDir dir;
  sqlite::Database db(dir / "t.sqlite", sqlite::Configuration::indexStore(), sqlite::OpenMode::readWriteCreate);
  // The table and the first row are committed by write calls of their own, so the rollback of the
  // third call cannot take them along.
  db.write([](sqlite::Connection& c) { c.execute("CREATE TABLE t (v TEXT NOT NULL)"); });
  const std::string hostile = "x'); DROP TABLE t; --";
  db.write([&](sqlite::Connection& c) { c.prepare("INSERT INTO t(v) VALUES (?)").bindText(1, hostile).run(); });
  // The insert has already succeeded when the lambda throws. The write call must both undo that
  // row and let the exception through to its caller, and the read below checks the first half.
  EXPECT_THROW(db.write([&](sqlite::Connection& c) {
    c.prepare("INSERT INTO t(v) VALUES (?)").bindText(1, "lost").run();
    throw std::runtime_error("fails after the insert");
  }),
               std::runtime_error);
  const auto rows = db.read([](sqlite::Connection& c) {
    std::vector<std::string> v;
    auto s = c.prepare("SELECT v FROM t ORDER BY rowid");
    while (s.step()) v.push_back(s.text(0));
    return v;
  });
  // One row proves two things: "lost" was rolled back, and the quoted DROP TABLE came back as
  // plain text instead of running as SQL.
  EXPECT_THAT(rows, ElementsAre(hostile));
}

TEST(SQLiteLayer, MigrationsApplyOnceAndConfigurationHolds) {
  TempDir dir;
  int applied = 0;
  // The lambda counts its runs through the captured reference. Its CREATE TABLE has no IF NOT
  // EXISTS, so running it a second time on the same file would also fail in SQLite.
  const std::vector<sqlite::Migration> migrations = {
      {"v1_initial", [&](sqlite::Connection& c) { ++applied, c.execute("CREATE TABLE a (x INTEGER)"); }}};
  // The second round opens the file the first one left behind, so what has been applied must be
  // known from the file and not from the Database object, which is gone by then.
  for (int i = 0; i < 2; ++i) {
    sqlite::Database db(dir / "m.sqlite", sqlite::Configuration::indexStore(), sqlite::OpenMode::readWriteCreate);
    db.migrate(migrations);
    EXPECT_THAT(db.appliedMigrations(), ElementsAre("v1_initial"));
    // The two settings last differently in SQLite: WAL mode is recorded in the file, while
    // foreign_keys belongs to the connection and must be turned on at each opening. That is why
    // both are read in each round.
    const auto [journal, fk] = db.read([](sqlite::Connection& c) {
      auto j = c.prepare("PRAGMA journal_mode");
      auto f = c.prepare("PRAGMA foreign_keys");
      j.step();
      f.step();
      return std::pair(j.text(0), f.int64(0));
    });
    EXPECT_EQ(journal, "wal");
    EXPECT_EQ(fk, 1);
  }
  EXPECT_EQ(applied, 1);
}

TEST(SQLiteLayer, ReadOnlyOpeningCreatesNothingAndGarbageIsNotADatabase) {
  TempDir dir;
  // A try block is used instead of EXPECT_THROW so that the code carried by the exception can be
  // examined. FAIL covers the case where the constructor returns normally.
  try {
    sqlite::Database db(dir / "missing.sqlite", sqlite::Configuration::indexStore(), sqlite::OpenMode::readOnly);
    FAIL() << "opened a missing file";
  } catch (const sqlite::SQLiteError& e) {
    EXPECT_EQ(e.primaryCode(), 14);  // SQLITE_CANTOPEN
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.sqlite"));

  // The file needs real content, because SQLite takes an empty file for a new, empty database.
  // 8192 bytes of 'g' do not begin with the SQLite header.
  testing::writeText(dir / "garbage.sqlite", std::string(8192, 'g'));
  try {
    sqlite::Database db(dir / "garbage.sqlite", sqlite::Configuration::indexStore(), sqlite::OpenMode::readWrite);
    FAIL() << "opened garbage";
  } catch (const sqlite::SQLiteError& e) {
    EXPECT_TRUE(e.isDamage());
    EXPECT_EQ(e.category(), base::ErrorCategory::notThisFormat);
    EXPECT_FALSE(e.sqliteMessage().empty());
  }
}

// --- posting lists ---

TEST(PostingList, EncodesAndDecodesTheStoredForm) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    std::vector<std::uint32_t> ids;
    Bytes bytes;
  };
  // The ids are sorted, then each is stored as its difference from the one before, seven bits to a
  // byte, low bits first, with the high bit set when more bytes follow. For {300, 5} the
  // differences are 5 and 295; 295 is 2 * 128 + 39, so it becomes 0xA7 (39 plus the high bit) and
  // 0x02. A duplicate gives a difference of 0 and is kept.
  const std::vector<Case> cases = {
      {{}, {}},
      {{300, 5}, {0x05, 0xA7, 0x02}},
      {{3, 130, 131}, {0x03, 0x7F, 0x01}},
      {{7, 7}, {0x07, 0x00}},
      {{0}, {0x00}},
      {{16384}, {0x80, 0x80, 0x01}},
      {{4294967295u}, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PostingList::encode(c.ids), c.bytes);
    // Encoding loses the caller's order, so the decoded list is compared with a sorted copy and
    // not with the ids as given.
    std::vector<std::uint32_t> sorted = c.ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(PostingList::decode(c.bytes), sorted);
  }
}

TEST(PostingList, HostileBlobsGiveWhatCouldBeRead) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    Bytes bytes;
    std::vector<std::uint32_t> ids;
  };
  // Decoding does not throw on bad input; it returns the ids completed before the cut. A value
  // takes its bits from at most five bytes, and further continuation bytes are consumed without
  // adding to it. Because sums wrap at 32 bits (4294967295 + 1 gives 0), a list decoded from a bad
  // blob need not be in ascending order.
  const std::vector<Case> cases = {
      {{0x80}, {}},                                       // cut inside the first value
      {{0x05, 0xA7}, {5}},                                // cut inside the second
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x01}, {1}},        // over-long: the sixth byte ends it
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, {4294967295u}},    // fifth byte: low four bits only
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x01}, {4294967295u, 0}},  // the sum wraps
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {}},   // over-long and cut
  };
  for (const Case& c : cases) EXPECT_EQ(PostingList::decode(c.bytes), c.ids);
}

// --- checkpointed build ---

struct BuildFixture {
  // The member order matters: the path is built from the directory, and members are destroyed in
  // reverse, so the fixture lets go of its store before the directory object goes.
  TempDir dir;
  std::filesystem::path sourcePath = dir / "source.txt";
  std::shared_ptr<DictionaryIndexStore> store;

  // The source is written before anything else because builds and freshness tests read it. The
  // default content is short; a test that depends on where an edit falls passes a longer one.
  explicit BuildFixture(std::string content = std::string(1000, 'a')) {
    testing::writeText(sourcePath, content);
    store = std::make_shared<DictionaryIndexStore>(dir / "body.sqlite");
  }

  // Writes the items as rows keyed "k<item>"; cancels the token after `cancelAfterCommits`.
  std::vector<IndexingProgress> build(int items, std::int64_t expected, int batchSize, int cancelAfterCommits = -1) {
    CheckpointedIndexBuild run(store->database(), std::string(DictionaryIndexStore::kIndexVersion), batchSize);
    // With nothing to resume, the offset is 0 and the build starts from the first item. Calling
    // build twice on one fixture therefore continues a cancelled build.
    const std::int64_t offset = run.resumeOffset(sourcePath).value_or(0);
    IndexBuildToken token;
    std::vector<IndexingProgress> progress;
    int commits = 0;
    run.run<int>(
        [&](const std::function<void(int&&)>& sink) {
          // The sequence starts at item 0 even on a resume. Skipping the first `offset` items is
          // left to the run; otherwise the items already committed would be inserted twice.
          for (int i = 0; i < items; ++i) sink(int(i));
        },
        expected, offset, sourcePath, token,
        [&](const IndexingProgress& p) {
          progress.push_back(p);
          // A run also reports its starting point, which is no commit, so only reports beyond the
          // offset are counted. The default of -1 never equals the count, so such a build is not
          // cancelled.
          if (p.processed > offset && ++commits == cancelAfterCommits) token.cancel();
        },
        [](std::vector<int>& batch, sqlite::Connection& c) {
          // The body is empty and the seal is 0, since these tests count rows and do not read them
          // back as entries.
          auto insert = c.prepare("INSERT INTO entry(folded, head, display, body, seal) VALUES (?, ?, '[]', x'', 0)");
          for (int i : batch) {
            insert.bindText(1, "k" + std::to_string(i)).bindText(2, std::to_string(i)).run();
            // A stepped SQLite statement must be reset before new values can be bound, and one
            // prepared statement serves the whole batch.
            insert.reset();
          }
        });
    return progress;
  }

  std::int64_t rows() {
    return store->database().read([](sqlite::Connection& c) {
      auto s = c.prepare("SELECT count(*) FROM entry");
      s.step();
      return s.int64(0);
    });
  }
};

TEST(CheckpointedBuild, BatchesProgressAndResumeAfterCancellation) {
  BuildFixture f;
  std::vector<IndexingProgress> progress;
  // With batches of 3, cancelling at the first commit leaves items 0 to 2 in the file. The throw
  // skips the assignment, so `progress` is still empty afterwards.
  EXPECT_THROW(progress = f.build(7, 7, 3, /*cancelAfterCommits=*/1), base::OperationCancelled);
  // The stored count and the rows must agree after a cancellation, as the next build takes its
  // offset from what the file recorded.
  EXPECT_EQ(f.store->meta(MetaKey::builtCount), "3");
  EXPECT_EQ(f.rows(), 3);
  EXPECT_FALSE(f.store->isFresh(f.sourcePath));

  progress = f.build(7, 7, 3);
  // The resumed run first reports the 3 items already there, then commits items 3 to 5, and last
  // the short batch holding item 6.
  EXPECT_THAT(progress, ElementsAre(IndexingProgress{3, 7}, IndexingProgress{6, 7}, IndexingProgress{7, 7}));
  EXPECT_EQ(f.rows(), 7);
  EXPECT_EQ(f.store->meta(MetaKey::builtCount), "7");
  EXPECT_EQ(f.store->meta(MetaKey::expectedCount), "7");
  EXPECT_EQ(f.store->meta(MetaKey::foldVersion), std::to_string(text::kFoldVersion));
  EXPECT_TRUE(f.store->isFresh(f.sourcePath));
}

TEST(CheckpointedBuild, CompleteOnlyWhenTheFinalTransactionSaysSo) {
  // The caller expects 3 items (say, distinct headwords) but the sequence yields 7 (cards):
  // the file must not count as complete once built_count passes 3.
  BuildFixture f;
  // Two batches of 2 leave 4 rows, already more than the 3 expected. A test of built against
  // expected count would call this file complete.
  EXPECT_THROW(f.build(7, 3, 2, /*cancelAfterCommits=*/2), base::OperationCancelled);
  EXPECT_EQ(f.store->meta(MetaKey::builtCount), "4");
  EXPECT_FALSE(f.store->isFresh(f.sourcePath));
  f.build(7, 3, 2);
  EXPECT_TRUE(f.store->isFresh(f.sourcePath));
  // Finishing replaces the caller's estimate of 3 with the number of items the sequence really
  // gave.
  EXPECT_EQ(f.store->meta(MetaKey::expectedCount), "7");
  EXPECT_EQ(f.rows(), 7);
}

TEST(CheckpointedBuild, EmptySequenceIsComplete) {
  BuildFixture f;
  // There is no batch to commit, yet the run still reports once and marks the file complete.
  // Without that, an empty source would look unfinished at each check.
  EXPECT_THAT(f.build(0, 0, 5), ElementsAre(IndexingProgress{0, 0}));
  EXPECT_EQ(f.store->meta(MetaKey::builtCount), "0");
  EXPECT_TRUE(f.store->isFresh(f.sourcePath));
}

TEST(CheckpointedBuild, FreshnessFollowsTheSource) {
  const std::string content(300 * 1024 * 3, 'a');  // ends beyond the fingerprint's reach
  BuildFixture f(content);
  setMtime(f.sourcePath, 1'700'000'000.0);
  f.build(4, 4, 10);
  ASSERT_TRUE(f.store->isFresh(f.sourcePath));

  // Half a second later with the same content: confirmed by the hash, and re-stamped.
  setMtime(f.sourcePath, 1'700'000'000.5);
  EXPECT_TRUE(f.store->isFresh(f.sourcePath));
  // The check itself writes the new time into the index once the hash has confirmed the content.
  EXPECT_EQ(parseStoredDouble(*f.store->meta(MetaKey::sourceMtime)), 1'700'000'000.5);

  // A same-length edit within the same second: never served from the old index.
  {
    std::string edited = content;
    edited[content.size() / 3] = 'c';
    testing::writeText(f.sourcePath, edited);
    // The stamp now ends in .5 and the file's time in .75, within one whole second. Comparing
    // times cut to seconds would take the edited file for the indexed one.
    setMtime(f.sourcePath, 1'700'000'000.75);
    EXPECT_FALSE(f.store->isFresh(f.sourcePath));
    // Rewriting the original text also moves the file's time to the present, so the next step sets
    // a time of its own.
    testing::writeText(f.sourcePath, content);
  }

  setMtime(f.sourcePath, 1'700'000'010.0);  // touched: same content, confirmed and re-stamped
  EXPECT_TRUE(f.store->isFresh(f.sourcePath));
  EXPECT_EQ(parseStoredDouble(*f.store->meta(MetaKey::sourceMtime)), 1'700'000'010.0);

  // A same-length edit in the middle: the fingerprint still matches, the whole-file hash not.
  std::string edited = content;
  // The length is unchanged, so the size check cannot notice this edit; the time differs, which
  // leads on to the comparison of content.
  edited[content.size() / 2] = 'b';
  testing::writeText(f.sourcePath, edited);
  setMtime(f.sourcePath, 1'700'000'020.0);
  EXPECT_FALSE(f.store->isFresh(f.sourcePath));

  testing::writeText(f.sourcePath, content + "x");  // another size
  EXPECT_FALSE(f.store->isFresh(f.sourcePath));
}

TEST(CheckpointedBuild, OtherFoldOrIndexVersionIsStale) {
  // Each case gets a new fixture because the changed value stays in the index file. The altered
  // value only has to differ from the current one, so a newer version counts as stale too.
  for (const auto& [key, value] : std::vector<std::pair<std::string_view, std::string>>{
           {MetaKey::foldVersion, std::to_string(text::kFoldVersion + 1)}, {MetaKey::indexVersion, "2"}}) {
    BuildFixture f;
    f.build(3, 3, 10);
    ASSERT_TRUE(f.store->isFresh(f.sourcePath));
    f.store->setMeta(key, value);
    EXPECT_FALSE(f.store->isFresh(f.sourcePath)) << key;
    CheckpointedIndexBuild run(f.store->database(), std::string(DictionaryIndexStore::kIndexVersion));
    EXPECT_FALSE(run.resumeOffset(f.sourcePath)) << key;  // a build starts over
  }
}

TEST(CheckpointedBuild, SourceHashIsComputedOncePerFileState) {
  BuildFixture f(std::string(5000, 'z'));
  // The counter is shared by the whole process and other tests may have raised it, so only the
  // difference is checked. Two calls on an unchanged file may read it once.
  const auto before = SourceHash::fileReads();
  const auto first = SourceHash::compute(f.sourcePath);
  const auto second = SourceHash::compute(f.sourcePath);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->size(), 64u);
  EXPECT_EQ(SourceHash::fileReads() - before, 1u);
  // Asking for the hash stored in a missing index gives no value, and must not create the file as
  // a side effect.
  EXPECT_FALSE(CheckpointedIndexBuild::storedSourceHash(f.dir / "none.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(f.dir / "none.sqlite"));
}

TEST(StoredNumbers, StrictParsing) {
  EXPECT_EQ(parseStoredInteger("+12"), 12);
  EXPECT_EQ(parseStoredInteger("-3"), -3);
  // Blanks, trailing characters, a lone sign and an empty string are all refused, and so is a
  // number too large for 64 bits: it gives no value rather than a wrapped or clamped one.
  for (const char* bad : {"", " 1", "1 ", "1a", "+", "-", "99999999999999999999"}) {
    EXPECT_FALSE(parseStoredInteger(bad)) << bad;
  }
  EXPECT_EQ(parseStoredDouble("1700000000.25"), 1700000000.25);
  EXPECT_FALSE(parseStoredDouble(" 1.5"));
  EXPECT_FALSE(parseStoredDouble("1.5x"));
  // A double near 1.7 billion has steps of about 0.00000024, so the literal is already rounded
  // here. The stored text must carry enough digits to bring back exactly that double.
  const double t = 1734190000.123456789;
  EXPECT_EQ(parseStoredDouble(formatStoredDouble(t)), t);
}

// --- body store queries ---

void insertRow(DictionaryIndexStore& store, const std::string& head, const std::vector<std::string>& display,
               const std::string& body) {
  const std::string body8 = body;
  const auto blob = codec::Deflate::compress(codec::ByteView(reinterpret_cast<const std::uint8_t*>(body8.data()), body8.size()));
  store.database().write([&](sqlite::Connection& c) {
    // The seal covers the folded key, the encoded display list and the compressed body, so it must
    // be computed from the very values that are bound. It is cast because SQLite integers are
    // signed 64-bit.
    const std::string folded = text::fold(head);
    const std::string shown = encodeDisplay(display);
    c.prepare("INSERT INTO entry(folded, head, display, body, seal) VALUES (?, ?, ?, ?, ?)")
        .bindText(1, folded)
        .bindText(2, head)
        .bindText(3, shown)
        .bindBlob(4, *blob)
        .bind(5, static_cast<std::int64_t>(DictionaryIndexStore::rowSeal(folded, shown, *blob)))
        .run();
  });
}

TEST(BodyStore, PrefixQueriesFollowTheRuleAndTheRange) {
  auto store = DictionaryIndexStore::inMemory();
  const std::string top = "\xF4\x8F\xBF\xBF";  // U+10FFFF
  const std::string d7ff = "\xED\x9F\xBF";     // U+D7FF
  const std::string supplementary = "\xF0\x9F\x98\x80";  // U+1F600
  // The keys sit on both sides of the range ends: "mb" is the first key past the prefix "ma", and
  // "y" with U+D7FF lies just past the bound "y" that the prefix "x" with U+10FFFF carries to.
  for (const std::string& h : {std::string("ma"), std::string("mab"), std::string("mac"), std::string("mb"),
                               "x" + top, "x" + top + supplementary, "x" + d7ff + supplementary,
                               "y" + d7ff, std::string("क"), std::string("कि")}) {
    insertRow(*store, h, {h}, "body of " + h);
  }
  EXPECT_THAT(store->foldedHeadwords("ma", 10), ElementsAre("ma", "mab", "mac"));
  EXPECT_THAT(store->foldedHeadwords("ma", 2), ElementsAre("ma", "mab"));
  // An empty prefix gives nothing, not the whole list.
  EXPECT_TRUE(store->foldedHeadwords("", 10).empty());
  EXPECT_TRUE(store->foldedHeadwords("ma", 0).empty());
  // Prefixes ending in U+10FFFF and U+D7FF keep their supplementary-plane continuations.
  EXPECT_THAT(store->foldedHeadwords("x" + top, 10), ElementsAre("x" + top, "x" + top + supplementary));
  // The prefix itself is not a key here, so only its continuation comes back. The upper bound is
  // "x" with U+E000, which leaves out the keys that begin with "x" and U+10FFFF.
  EXPECT_THAT(store->foldedHeadwords("x" + d7ff, 10), ElementsAre("x" + d7ff + supplementary));
  // A prefix ending inside a user-perceived character of the key does not complete to it.
  EXPECT_THAT(store->foldedHeadwords("क", 10), ElementsAre("क"));
  EXPECT_THAT(store->headwordsFoldedPrefix("ma", 10), ElementsAre("ma", "mab", "mac"));
}

TEST(BodyStore, PrefixUpperBound) {
  // The bound is the smallest string above everything that begins with the prefix: the last
  // character is raised by one. The step from U+D7FF goes to U+E000 because the surrogates between
  // them have no valid UTF-8 form.
  EXPECT_EQ(DictionaryIndexStore::prefixUpperBound("ma"), "mb");
  EXPECT_EQ(DictionaryIndexStore::prefixUpperBound("z"), "{");
  EXPECT_EQ(DictionaryIndexStore::prefixUpperBound("a\xED\x9F\xBF"), "a\xEE\x80\x80");  // U+D7FF → U+E000
  EXPECT_EQ(DictionaryIndexStore::prefixUpperBound("a\xF4\x8F\xBF\xBF"), "b");          // carries past U+10FFFF
  // Nothing is left to raise once U+10FFFF has been dropped, so there is no bound and a caller has
  // to handle an open-ended range.
  EXPECT_FALSE(DictionaryIndexStore::prefixUpperBound("\xF4\x8F\xBF\xBF"));
  EXPECT_FALSE(DictionaryIndexStore::prefixUpperBound(""));
}

TEST(BodyStore, ExactLookUpsCountsAndDamage) {
  auto store = DictionaryIndexStore::inMemory();
  insertRow(*store, "Colour", {"Colour", "colour"}, "first");
  insertRow(*store, "colour", {"Colour", "colour"}, "first");
  insertRow(*store, "colour", {"colour"}, "second");
  auto entries = store->entriesFoldedExact("colour");
  // "Colour" and "colour" fold to one key, so all three rows match, in the order of insertion. The
  // count further down is 1 because it counts distinct folded keys, not rows.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].body, "first");
  EXPECT_EQ(entries[2].body, "second");
  EXPECT_THAT(entries[0].display, ElementsAre("Colour", "colour"));
  EXPECT_EQ(store->headwordCount(), 1);

  store->database().write([](sqlite::Connection& c) {
    // These bytes do not decompress. The seal is computed over the same bytes, so it agrees with
    // the row and the damage has to be found in decoding the body. The display text is a JSON
    // object where a list is expected, which gives an empty list.
    const std::vector<std::uint8_t> blob{0x01, 0xff, 0xff, 0x00, 0x00};
    c.prepare("INSERT INTO entry(folded, head, display, body, seal) VALUES ('bad', 'bad', '{\"no\":1}', ?, ?)")
        .bindBlob(1, blob)
        .bind(2, static_cast<std::int64_t>(DictionaryIndexStore::rowSeal("bad", "{\"no\":1}", blob)))
        .run();
  });
  entries = store->entriesFoldedExact("bad");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].display.empty());
  EXPECT_TRUE(entries[0].damaged);
  EXPECT_EQ(entries[0].body, "");
  // Reading the bad row is what marks the store: the look-up still returns the row, flagged and
  // with an empty body, and records the state in the file's metadata.
  EXPECT_TRUE(store->isDamaged());
  EXPECT_EQ(store->meta(MetaKey::buildState), "damaged");
}

// The distinct-headword count is a COUNT(DISTINCT) over every row: a loaded source asks it once
// and keeps it, so the library's lists and backfills do not re-run it on every access.
TEST(BodyStore, IndexBackedSourceCountsItsHeadwordsOnce) {
  auto store = DictionaryIndexStore::inMemory();
  // Four rows give three headwords, since "colour" and "Colour" share a folded key.
  for (const std::string h : {"colour", "Colour", "tree", "house"}) insertRow(*store, h, {h}, "body of " + h);
  const IndexBackedDSLSource source(store, "title");
  EXPECT_EQ(source.headwordCount(), 3u);
  // A change underneath is not seen: the count was not asked again.
  store->database().write([](sqlite::Connection& c) { c.execute("DELETE FROM entry WHERE folded = 'tree'"); });
  // The store counts afresh and sees the deletion, which shows that the 3 below is the value the
  // source kept.
  EXPECT_EQ(store->headwordCount(), 2);
  EXPECT_EQ(source.headwordCount(), 3u);
}

TEST(BodyStore, MDictLocatorsAndOnlyMDictTables) {
  auto store = DictionaryIndexStore::inMemory();
  EXPECT_FALSE(store->locatorSection(DictionaryIndexStore::MDictSection::mdx));
  store->database().write([](sqlite::Connection& c) {
    // SQLite has no unsigned 64-bit integer, so an offset of 2^63 is stored as the lowest negative
    // number and must be read back as the same bits. "b" goes in before "a" to show that keys keep
    // their insertion order.
    c.execute(
        "INSERT INTO mdx_key(head, record_offset) VALUES ('b', -9223372036854775808), ('a', 5);"
        "INSERT INTO mdx_block VALUES (0, 10, 20, 30, 0);");
  });
  // The declared count is stored as text, and a leading plus sign is accepted, so "+2" reads as 2.
  store->setMeta("mdx.declared", "+2");
  const auto keys = store->locatorKeys(DictionaryIndexStore::MDictSection::mdx);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].recordOffset, std::uint64_t{1} << 63);
  const auto section = store->locatorSection(DictionaryIndexStore::MDictSection::mdx);
  ASSERT_TRUE(section);
  EXPECT_EQ(section->totalDecompressedSize, 0u);
  EXPECT_EQ(section->declaredEntryCount, 2u);
  EXPECT_EQ(section->blocks.at(0).fileOffset, 30);
  // The count covers the entry table, which is empty here, while the list of headwords also takes
  // in the locator keys.
  EXPECT_EQ(store->headwordCount(), 0);
  EXPECT_THAT(store->allHeadwords(), ElementsAre("b", "a"));
  EXPECT_TRUE(store->locatorKeys(DictionaryIndexStore::MDictSection::mdd).empty());
}

TEST(BodyStore, DisplayRoundTrip) {
  // The names hold what JSON must escape (a quote, a backslash, a tab, a control character) and
  // one letter outside ASCII.
  const std::vector<std::string> heads = {"a\"b", "c\\d", "tab\there", "Über", "\x01"};
  EXPECT_EQ(decodeDisplay(encodeDisplay(heads)), heads);
  // One name that is not valid UTF-8 empties the whole list, including the good name beside it.
  EXPECT_EQ(encodeDisplay({"ok", "\xFF"}), "[]");
  // Valid JSON of the wrong kind and text that is not JSON both give an empty list instead of an
  // exception.
  EXPECT_TRUE(decodeDisplay("[1]").empty());
  EXPECT_TRUE(decodeDisplay("not json").empty());
}

}  // namespace
}  // namespace tarnwick::library
