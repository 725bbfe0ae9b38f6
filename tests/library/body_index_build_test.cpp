// Body index builds and index-backed sources against the in-memory DSL reader: the same answers
// in the same order, without the dictionary file; damaged or foreign index files count as
// missing and are rebuilt; a build killed at random points and resumed gives the same rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "dict/dictionary_source.h"
#include "dict/shown_entries.h"
#include "files.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/tei/tei_dictionary.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/checkpointed_build.h"
#include "indexes/dictionary_index_store.h"
#include "indexes/index_backed_source.h"
#include "indexes/index_storage.h"
#include "indexes/index_write_gate.h"
#include "indexes/pooled_index_store.h"
#include "run_tool.h"
#include "runtime/task_pool.h"
#include "mdict_writer.h"
#include "tei_sample.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "installed.h"

extern char** environ;

namespace tarnwick::library {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

constexpr const char* kSample =
    "#NAME \"Index Sample\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"German\"\n\n"
    "colour\ncolor\n\t[m1][b]colour[/b] n.[/m]\n\t[m2][trn]Farbe[/trn][/m]\n"
    "bank\n\t[m1]1. the side of a river[/m]\n"
    "bank\n\t[m1]2. an institution for money[/m]\n"
    "Über\n\t[m1]über, prep.[/m]\n"
    "Colour\n\t[m1]a second colour card[/m]\n"
    "ab{c}d\n\t[m1]braces[/m]\n"
    "Haus\nhaus\n\t[m1]two headwords, one key[/m]\n"
    "mab\n\t[m1]mab[/m]\nmac\n\t[m1]mac[/m]\nmb\n\t[m1]mb[/m]\n";

std::set<std::string> foldedKeysOf(const dict::DictionarySource& source) {
  std::set<std::string> keys;
  for (const std::string& h : source.allHeadwords()) {
    if (std::string k = text::fold(h); !k.empty()) keys.insert(std::move(k));
  }
  return keys;
}

// Every exact look-up and every prefix of every key (up to `prefixChars` bytes) answers alike.
void expectSameAnswers(const dict::DictionarySource& reader, const dict::DictionarySource& index,
                       std::size_t prefixEvery = 1, std::size_t prefixChars = 4) {
  const std::set<std::string> keys = foldedKeysOf(reader);
  EXPECT_EQ(index.headwordCount(), reader.headwordCount());
  std::size_t n = 0;
  std::set<std::string> prefixes;
  for (const std::string& key : keys) {
    ASSERT_EQ(index.lookupExact(key), reader.lookupExact(key)) << key;
    if (n++ % prefixEvery == 0) {
      for (std::size_t len = 1; len <= std::min(prefixChars, key.size()); ++len) prefixes.insert(key.substr(0, len));
    }
  }
  for (const std::string& p : prefixes) {
    ASSERT_EQ(index.prefixMatching(p, 20), reader.prefixMatching(p, 20)) << p;
  }
}

struct SampleFixture {
  TempDir dir;
  std::filesystem::path dsl = dir / "sample.dsl";
  std::filesystem::path at = dir / "body.sqlite";
  std::shared_ptr<const dsl::IndexedDSLDictionary> reader;

  SampleFixture() {
    testing::writeText(dsl, kSample);
    reader = dsl::IndexedDSLDictionary::open(dsl);
  }
  void build() {
    IndexBuildToken token;
    BodyIndexBuild::performDSLBuild(at, reader->dictionary(), static_cast<std::int64_t>(reader->entryCount()),
                                    {}, token, {});
  }
  std::shared_ptr<const dict::DictionarySource> indexed() {
    return openIndexBackedSource(at, dsl, dict::DictionaryFormat::dsl);
  }
  std::int64_t rows() {
    DictionaryIndexStore store(at);
    return store.database().read([](sqlite::Connection& c) {
      auto s = c.prepare("SELECT count(*) FROM entry");
      s.step();
      return s.int64(0);
    });
  }
};

TEST(BodyIndexDSL, AnswersLikeTheReaderWithoutTheFile) {
  SampleFixture f;
  f.build();
  auto index = f.indexed();
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->isIndexBacked());
  EXPECT_EQ(index->title(), "Index Sample");
  // The dictionary file is gone: every answer comes from body.sqlite.
  std::filesystem::rename(f.dsl, f.dir / "moved-away.dsl");
  expectSameAnswers(*f.reader, *index);
  const auto colour = index->lookupExact("COLOR");
  ASSERT_EQ(colour.size(), 1u);
  EXPECT_THAT(colour[0].headwords, ElementsAre("colour", "color"));
  const auto banks = index->lookupExact("bank");
  ASSERT_EQ(banks.size(), 2u);
  EXPECT_THAT(banks[1].markup.plainText(), ::testing::HasSubstr("institution"));
  EXPECT_EQ(index->lookupExact("Haus").size(), 2u);  // two headwords of one card, one key
  EXPECT_THAT(index->prefixMatching("Üb", 5), ElementsAre("uber"));
}

// What one word puts before the reader is the same read from the file or through the body index:
// a card far past what an article may show is the too-large entry with its body's true size (the
// body is not parsed), and a word of many cards is bounded, with the count of the rest; a look-up
// asked to stop stops rather than answering "could not be read".
TEST(BodyIndexDSL, ShownEntriesAreBoundedAsReadFromTheFile) {
  TempDir dir;
  const std::filesystem::path dsl = dir / "bounds.dsl";
  const std::string line = "[m1][trn]a line of the very large card of the word [b]large[/b][/trn][/m]";
  const std::size_t lines = (std::size_t{6} << 20) / (line.size() + 2);
  {
    std::ofstream out(dsl, std::ios::binary);
    out << "#NAME \"Bounds\"\n\nlarge\n";
    for (std::size_t i = 0; i < lines; ++i) out << '\t' << line << '\n';
    for (int i = 0; i < 1000; ++i) out << "bomb\n\tcard " << i << '\n';
    out << "small\n\ta small card\n";
  }
  const std::uint64_t bodyBytes = lines * line.size() + (lines - 1);  // without tabs, joined by LF
  auto reader = dsl::IndexedDSLDictionary::open(dsl);
  IndexBuildToken token;
  BodyIndexBuild::performDSLBuild(dir / "body.sqlite", reader->dictionary(),
                                  static_cast<std::int64_t>(reader->entryCount()), {}, token, {});
  auto index = openIndexBackedSource(dir / "body.sqlite", dsl, dict::DictionaryFormat::dsl);
  ASSERT_TRUE(index);
  const std::pair<const char*, const dict::DictionarySource*> reads[] = {{"from the file", reader.get()},
                                                                         {"through the body index", index.get()}};
  for (const auto& [name, source] : reads) {
    SCOPED_TRACE(name);
    for (const auto& large : {source->lookupExact("large"), source->lookupShown("large")}) {
      ASSERT_EQ(large.size(), 1u);
      EXPECT_THAT(large[0].headwords, ElementsAre("large"));
      const auto bound = dict::shownBound(large[0].markup);
      ASSERT_TRUE(bound);
      EXPECT_EQ(bound->kind, dict::ShownBound::Kind::tooLarge);
      EXPECT_EQ(bound->count, bodyBytes);
    }
    const auto bombs = source->lookupShown("bomb");
    ASSERT_EQ(bombs.size(), dict::kMostShownEntries + 1);
    EXPECT_EQ(bombs[dict::kMostShownEntries - 1].markup.plainText(), "card 299");
    const auto more = dict::shownBound(bombs.back().markup);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->kind, dict::ShownBound::Kind::moreEntries);
    EXPECT_EQ(more->count, 1000 - dict::kMostShownEntries);
    EXPECT_EQ(source->lookupShown("small").size(), 1u);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(source->lookupShown("bomb", stop.get_token()), base::OperationCancelled);
  }
  EXPECT_TRUE(index->isIndexBacked());
}

TEST(BodyIndexDSL, UnchangedCompleteSourceWritesNoRowsAgain) {
  SampleFixture f;
  f.build();
  const std::int64_t rows = f.rows();
  DictionaryIndexStore store(f.at);
  const auto before = store.database().read([](sqlite::Connection& c) {
    auto s = c.prepare("SELECT max(rowid) FROM entry");
    s.step();
    return s.int64(0);
  });
  f.build();
  EXPECT_EQ(f.rows(), rows);
  const auto after = store.database().read([](sqlite::Connection& c) {
    auto s = c.prepare("SELECT max(rowid) FROM entry");
    s.step();
    return s.int64(0);
  });
  EXPECT_EQ(after, before);
  EXPECT_EQ(store.meta("title"), "Index Sample");
  EXPECT_EQ(store.meta("format"), "dsl");
}

// A stored count that does not belong to the rows (damaged, or written by something else) is not
// resumed from: resuming from a lower count wrote its cards twice.
TEST(BodyIndexDSL, AWrongStoredCountIsNotResumedFrom) {
  for (const char* wrong : {"0", "3"}) {
    SampleFixture f;
    f.build();
    const std::int64_t rows = f.rows();
    {
      DictionaryIndexStore store(f.at);
      store.setMeta(MetaKey::buildState, kBuildStateBuilding);
      store.setMeta(MetaKey::builtCount, wrong);
    }
    f.build();
    EXPECT_EQ(f.rows(), rows) << wrong;
    auto index = f.indexed();
    ASSERT_TRUE(index) << wrong;
    expectSameAnswers(*f.reader, *index);
  }
  // A count that comes with its rows is resumed from: nothing is written twice.
  SampleFixture f;
  f.build();
  const std::int64_t rows = f.rows();
  DictionaryIndexStore(f.at).setMeta(MetaKey::buildState, kBuildStateBuilding);
  f.build();
  EXPECT_EQ(f.rows(), rows);
  EXPECT_TRUE(f.indexed());
}

TEST(BodyIndexDSL, ChangedSourceStartsOver) {
  SampleFixture f;
  f.build();
  testing::writeText(f.dsl, std::string(kSample) + "zebra\n\t[m1]striped[/m]\n");
  EXPECT_FALSE(f.indexed());
  f.reader = dsl::IndexedDSLDictionary::open(f.dsl);
  f.build();
  auto index = f.indexed();
  ASSERT_TRUE(index);
  expectSameAnswers(*f.reader, *index);
}

// Damage of four kinds: each counts as missing, the dictionary is parsed instead, and a build
// makes a good index again.
TEST(BodyIndexDSL, DamagedOrForeignIndexCountsAsMissingAndIsRebuilt) {
  struct Damage {
    const char* name;
    std::function<void(const std::filesystem::path&)> apply;
  };
  const std::vector<Damage> damages = {
      {"truncated",
       [](const std::filesystem::path& at) {
         std::filesystem::resize_file(at, std::filesystem::file_size(at) / 2);
       }},
      {"garbage",
       [](const std::filesystem::path& at) {
         std::string noise(std::filesystem::file_size(at), '\0');
         std::mt19937 random(7);
         for (char& c : noise) c = static_cast<char>(random());
         testing::writeText(at, noise);
       }},
      {"another schema",
       [](const std::filesystem::path& at) {
         sqlite::removeDatabaseFiles(at);
         sqlite::Database db(at, sqlite::Configuration::indexStore(), sqlite::OpenMode::readWriteCreate);
         db.migrate({{"v1_initial", [](sqlite::Connection& c) {
                        c.execute("CREATE TABLE entry (word TEXT, article TEXT); CREATE TABLE meta (k, v)");
                      }}});
       }},
      {"body blob that does not decode",
       [](const std::filesystem::path& at) {
         DictionaryIndexStore store(at);
         store.database().write([](sqlite::Connection& c) {
           c.execute("UPDATE entry SET body = x'01ffffff00aa' WHERE folded = 'bank'");
         });
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    SampleFixture f;
    f.build();
    ASSERT_TRUE(f.indexed());
    damage.apply(f.at);
    if (std::string(damage.name) == "body blob that does not decode") {
      // Still fresh by its stamps: the damage shows on the look-up, never as another article.
      auto index = f.indexed();
      ASSERT_TRUE(index);
      const auto banks = index->lookupExact("bank");
      ASSERT_EQ(banks.size(), 2u);
      EXPECT_TRUE(banks[0].markup.isUnavailable());
      EXPECT_TRUE(banks[1].markup.isUnavailable());
      EXPECT_EQ(index->lookupExact("colour"), f.reader->lookupExact("colour"));
    }
    EXPECT_FALSE(f.indexed());
    f.build();
    auto index = f.indexed();
    ASSERT_TRUE(index);
    expectSameAnswers(*f.reader, *index);
  }
}

// The XML family through the entries build: XDXF (raw articles, converted at look-up) and TEI.
TEST(BodyIndexXML, AnswersLikeTheReaderWithoutTheFile) {
  struct Case {
    const char* name;
    dict::DictionaryFormat format;
    std::function<std::shared_ptr<const dict::DictionarySource>(const std::filesystem::path& dir)> open;
  };
  const std::vector<Case> cases = {
      {"xdxf", dict::DictionaryFormat::xdxf,
       [](const std::filesystem::path& dir) {
         std::filesystem::copy_file(testing::fixture("xdxf/sample.xdxf"), dir / "sample.xdxf");
         return xdxf::XdxfDictionary::open(dir / "sample.xdxf");
       }},
      {"tei", dict::DictionaryFormat::tei,
       [](const std::filesystem::path& dir) {
         return tei::TeiDictionary::open(testing::makeTeiSample(dir, {"apple", "Apfel", "über", "apple", "bank"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto reader = c.open(dir.path());
    const auto* indexable = dynamic_cast<const dict::BodyIndexable*>(reader.get());
    ASSERT_NE(indexable, nullptr);
    IndexBuildToken token;
    BodyIndexBuild::performBodyBuild(dir / "body.sqlite", *indexable, c.format, indexable->indexTitle(),
                                     indexable->indexSourceURL(), indexable->indexCSS(), std::nullopt, {}, token, {});
    auto index = openIndexBackedSource(dir / "body.sqlite", indexable->indexSourceURL(), c.format);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->format(), c.format);
    std::filesystem::rename(indexable->indexSourceURL(), dir / "moved-away");
    expectSameAnswers(*reader, *index);
  }
}

// --- sources that hold no connection each ---

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// Sets the capacity of the pool of open index stores for one test.
struct StorePoolCapacity {
  explicit StorePoolCapacity(std::size_t capacity) { IndexStorePool::setCapacity(capacity); }
  ~StorePoolCapacity() { IndexStorePool::setCapacity(kept); }
  std::size_t kept = IndexStorePool::capacity();
};

// A library of many index-backed dictionaries holds no connection per dictionary (each one is
// one to three descriptors, and the usual limit is 1,024 for the whole process): 200 indexed
// copies of one DSL dictionary, opened and each looked up, hold at most the pool of open stores,
// and each still answers as the reader once the pool has closed its store.
TEST(IndexBackedSources, ManyHoldNoConnectionEach) {
  SampleFixture sample;
  sample.build();
  const auto expected = sample.reader->lookupExact("bank");
  ASSERT_EQ(expected.size(), 2u);
  const std::size_t before = openDescriptors();
  const std::size_t bound = before + 3 * IndexStorePool::capacity();
  const std::uint64_t reopened = IndexStorePool::reopenCount();
  std::vector<std::shared_ptr<const dict::DictionarySource>> open;
  for (int i = 0; i < 200; ++i) {
    // An index names the folder it was built in: each copy lies in a folder of that name.
    const auto copy = sample.dir / "copies" / std::to_string(i) / sample.dir.path().filename();
    std::filesystem::create_directories(copy);
    std::filesystem::copy_file(sample.dsl, copy / "sample.dsl");
    std::filesystem::copy_file(sample.at, copy / "body.sqlite");
    // The copy keeps the time of the source, so its index is fresh for it without a re-stamp.
    std::filesystem::last_write_time(copy / "sample.dsl", std::filesystem::last_write_time(sample.dsl));
    open.push_back(openIndexBackedSource(copy / "body.sqlite", copy / "sample.dsl", dict::DictionaryFormat::dsl));
    ASSERT_TRUE(open.back()) << i;
  }
  EXPECT_LE(openDescriptors(), bound);
  for (const auto& source : open) ASSERT_EQ(source->lookupExact("bank"), expected);
  EXPECT_LE(openDescriptors(), bound);
  EXPECT_GT(IndexStorePool::reopenCount(), reopened) << "the pool closed stores and opened them again";
  open.clear();
  EXPECT_LE(openDescriptors(), before);
}

// A store the pool closed is opened again only while its file is the same dictionary's index: a
// look-up on a body index removed, or replaced by one built for another folder (another index
// key, though of the same content), answers that the index is gone (never another file's rows,
// never a crash), and the source's other queries answer nothing: a source opened without a way
// to its own file has nothing else to answer from.
const std::filesystem::path* otherIndex = nullptr;  // the other fixture's body index, for the cases

TEST(IndexBackedSources, AClosedStoreOpensOnlyTheSameFileAgain) {
  const StorePoolCapacity one(1);
  struct Case {
    const char* name;
    void (*change)(const std::filesystem::path& at);
  };
  const Case cases[] = {
      {"removed", [](const std::filesystem::path& at) { sqlite::removeDatabaseFiles(at); }},
      {"replaced",
       [](const std::filesystem::path& at) {
         const auto copy = at.parent_path() / "copy.sqlite";
         std::filesystem::copy_file(*otherIndex, copy);
         std::filesystem::rename(copy, at);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SampleFixture sample;
    sample.build();
    SampleFixture other;
    other.build();
    otherIndex = &other.at;
    const auto source = sample.indexed();
    ASSERT_TRUE(source);
    ASSERT_EQ(source->lookupExact("bank").size(), 2u);
    const auto second = other.indexed();  // takes the pool's one place
    ASSERT_TRUE(second);
    ASSERT_EQ(second->lookupExact("bank").size(), 2u);
    c.change(sample.at);
    const auto entries = source->lookupExact("bank");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].headwords, std::vector<std::string>{"bank"});
    ASSERT_TRUE(entries[0].markup.isUnavailable());
    EXPECT_THAT(std::get<dict::EntryMarkup::Unavailable>(entries[0].markup.body()).reason,
                ::testing::HasSubstr("removed or replaced"));
    EXPECT_TRUE(source->prefixMatching("ba", 5).empty());
    EXPECT_EQ(second->lookupExact("bank").size(), 2u);
  }
}

// The MDict build copies the reader's key list and record-block table, and keeps them when it
// resumes over an unchanged file.
TEST(BodyIndexMDict, CopiesKeyAndBlockTables) {
  TempDir dir;
  std::vector<testing::mdict_writer::Record> records;
  for (int i = 0; i < 500; ++i) {
    records.push_back({"word" + std::to_string(i), testing::mdict_writer::recordText("article " + std::to_string(i))});
  }
  testing::mdict_writer::Options options;
  options.recordBlockBytes = 1024;
  testing::writeBytes(dir / "d.mdx", testing::mdict_writer::write(records, options).bytes);
  auto mdx = mdict::MDictDictionary::open(dir / "d.mdx");
  ASSERT_TRUE(mdx->recordSection());
  IndexBuildToken token;
  std::vector<IndexingProgress> progress;
  auto store = BodyIndexBuild::performMDictBuild(dir / "body.sqlite", *mdx, nullptr, {.batchSize = 200}, token,
                                                 [&](const IndexingProgress& p) { progress.push_back(p); });
  EXPECT_THAT(progress, ElementsAre(IndexingProgress{0, 500}, IndexingProgress{200, 500}, IndexingProgress{400, 500},
                                    IndexingProgress{500, 500}));
  EXPECT_EQ(store->locatorKeys(DictionaryIndexStore::MDictSection::mdx), mdx->keys());
  EXPECT_EQ(store->locatorSection(DictionaryIndexStore::MDictSection::mdx), mdx->recordSection());
  EXPECT_TRUE(store->locatorKeys(DictionaryIndexStore::MDictSection::mdd).empty());
  EXPECT_FALSE(store->meta("mdd.total"));
  EXPECT_EQ(store->meta("format"), "mdict");
  EXPECT_TRUE(store->isFresh(dir / "d.mdx"));
  EXPECT_EQ(store->headwordCount(), 0);
  store.reset();
  // Unchanged and complete: nothing is written again.
  store = BodyIndexBuild::performMDictBuild(dir / "body.sqlite", *mdx, nullptr, {}, token, {});
  EXPECT_EQ(store->locatorKeys(DictionaryIndexStore::MDictSection::mdx), mdx->keys());
}

// The stream runs the build behind the write gate and ends after its last value; cancelling
// the stream while it waits at the gate ends it. One pool thread: the build runs on it and
// prepares its batches on the same pool without waiting for itself.
TEST(BodyIndexStream, RunsBehindTheGateAndCancels) {
  SampleFixture f;
  runtime::TaskPool pool(1);
  auto dictionary = std::make_shared<const dsl::DSLDictionary>(f.reader->dictionary());
  {
    // Held by someone else: the build waits, and a cancel while waiting ends it.
    auto grant = IndexWriteGate::shared().acquireBlocking(f.at.string());
    auto lifetime = std::make_shared<IndexBuildLifetime>();
    IndexBuildStream stream = BodyIndexBuild::indexDSL(pool, lifetime, f.at, dictionary, std::nullopt, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(std::filesystem::exists(f.at));
    stream.cancel();
    EXPECT_FALSE(stream.receive());
    lifetime->wait();  // the build has ended, still waiting at the gate
    EXPECT_FALSE(std::filesystem::exists(f.at));
  }
  IndexBuildStream stream = BodyIndexBuild::indexDSL(pool, nullptr, f.at, dictionary, std::nullopt, 2);
  std::vector<IndexingProgress> values;
  while (auto p = stream.receive()) values.push_back(*p);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.front(), (IndexingProgress{0, 0}));
  EXPECT_EQ(values.back().processed, static_cast<std::int64_t>(f.reader->entryCount()));
  EXPECT_TRUE(f.indexed());
}

std::filesystem::path generateDsl(const std::filesystem::path& out, int maxCards) {
  std::vector<std::string> argv = {"python3", std::string(TARNWICK_SOURCE_DIR) + "/scripts/make-dictd-dsl.py",
                                   out.string()};
  if (maxCards > 0) {
    argv.push_back("--max-cards");
    argv.push_back(std::to_string(maxCards));
  }
  const auto result = testing::runTool(argv);
  if (result.exitCode != 0) throw std::runtime_error("make-dictd-dsl.py failed");
  return out;
}

bool haveGcide() {
  return std::filesystem::exists("/usr/share/dictd/gcide.index") &&
         std::filesystem::exists("/usr/share/dictd/gcide.dict.dz");
}

// The whole of gcide (about 204,000 cards, many homonyms): every exact look-up and the prefixes
// of every 50th key answer as the in-memory reader does.
TEST(BodyIndexGcide, AnswersLikeTheReader) {
  if (!haveGcide()) TARNWICK_SKIP_OUTSIDE_CI("dict-gcide is not installed");
  TempDir dir;
  const auto dslPath = generateDsl(dir / "gcide.dsl", 0);
  runtime::TaskPool pool(3);
  dict::OpenContext context;
  context.pool = &pool;
  auto reader = dsl::IndexedDSLDictionary::open(dslPath, context);
  ASSERT_GT(reader->entryCount(), 200'000u);
  IndexBuildToken token;
  BodyIndexBuild::Options options;
  options.pool = &pool;
  BodyIndexBuild::performDSLBuild(dir / "body.sqlite", reader->dictionary(),
                                  static_cast<std::int64_t>(reader->entryCount()), options, token, {});
  auto index = openIndexBackedSource(dir / "body.sqlite", dslPath, dict::DictionaryFormat::dsl);
  ASSERT_TRUE(index);
  expectSameAnswers(*reader, *index, 50, 3);
}

// --- killed and resumed builds ---

// Starts `args` with standard output to /dev/null; standard error to /dev/null, or to a pipe
// whose reading end is stored in `stderrPipe` when it is given.
pid_t spawn(const std::vector<std::string>& args, int* stderrPipe = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (stderrPipe != nullptr && ::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (stderrPipe != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (stderrPipe != nullptr) {
    ::close(fds[1]);
    *stderrPipe = fds[0];
  }
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string dumpOf(const std::filesystem::path& dsl, const std::filesystem::path& root) {
  const auto result = testing::runTool({DICTPROBE_PATH, "index", "dump", dsl.string(), "--dir", root.string()});
  if (result.exitCode != 0) throw std::runtime_error("dump failed: " + result.output);
  return result.output;
}

TEST(BodyIndexKill, KilledAtRandomPointsAndResumedGivesTheSameRows) {
  if (!haveGcide()) TARNWICK_SKIP_OUTSIDE_CI("dict-gcide is not installed");
  TempDir dir;
  const auto dslPath = generateDsl(dir / "part.dsl", 8000);
  const auto buildArgs = [&](const std::filesystem::path& root) {
    return std::vector<std::string>{DICTPROBE_PATH, "index", "build", dslPath.string(), "--dir", root.string(),
                                    "--batch", "100", "--threads", "0"};
  };
  ASSERT_EQ(waitFor(spawn(buildArgs(dir / "whole"))), 0);
  const std::string expected = dumpOf(dslPath, dir / "whole");
  ASSERT_GE(std::count(expected.begin(), expected.end(), '\n'), 8000);

  // Each run is killed after a random number (1 to 3) of committed batches plus a random delay
  // of up to 2 ms, so that kills land between and inside batch transactions.
  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<int> batches(1, 3);
  std::uniform_int_distribution<int> delay(0, 2000);
  int killedMidway = 0;
  for (int i = 0; i < 20; ++i) {
    int errFd = -1;
    const pid_t pid = spawn(buildArgs(dir / "killed"), &errFd);
    FILE* err = ::fdopen(errFd, "r");
    const int wanted = batches(random);
    int seen = -1;  // the first line reports where the run starts
    char* line = nullptr;
    std::size_t capacity = 0;
    while (seen < wanted && ::getline(&line, &capacity, err) > 0) {
      if (std::string_view(line).starts_with("progress ")) ++seen;
    }
    std::free(line);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    const int status = waitFor(pid);
    std::fclose(err);
    if (!WIFSIGNALED(status)) continue;
    // Count the kills that left a half-built index behind.
    const auto at = IndexStorage(dir / "killed").url(IndexFamily::body, *IndexKey::deriveForSourceAt(dslPath));
    if (!std::filesystem::exists(at)) continue;
    DictionaryIndexStore store(at);
    const auto built = parseStoredInteger(store.meta(MetaKey::builtCount).value_or(""));
    if (built && *built > 0 && store.meta(MetaKey::buildState) == "building") ++killedMidway;
  }
  ASSERT_EQ(waitFor(spawn(buildArgs(dir / "killed"))), 0);
  EXPECT_GE(killedMidway, 15);
  std::cerr << "kills that left a half-built index: " << killedMidway << " of 20\n";
  EXPECT_EQ(dumpOf(dslPath, dir / "killed"), expected);
}

}  // namespace
}  // namespace tarnwick::library
