// The format adapters through the format table: index-first loads with their fallbacks to a
// full parse, and the body-index builds of the table's build column, over a generated file of
// every format.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apple_sample.h"
#include "babylon_sample.h"
#include "base/error.h"
#include "dict/dictionary_source.h"
#include "dictd_sample.h"
#include "dsl_sample.h"
#include "files.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "indexes/body_index_build.h"
#include "indexes/index_build.h"
#include "library/format_table.h"
#include "indexes/index_storage.h"
#include "lsd_sample.h"
#include "mdict_sample.h"
#include "mdict_writer.h"
#include "run_tool.h"
#include "runtime/task_pool.h"
#include "runtime/uuid.h"
#include "sdict_sample.h"
#include "small_disk.h"
#include "slob_sample.h"
#include "stardict_sample.h"
#include "tei_sample.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "wordnet_sample.h"
#include "xdxf_sample.h"
#include "zim_sample.h"

namespace tarnwick::library {
namespace {

using Maker =
    std::function<std::filesystem::path(const std::filesystem::path&, const std::vector<std::string>&)>;

struct Format {
  const char* name;
  Maker make;
  dict::DictionaryFormat format;
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

const std::vector<std::string> kHeadwords = {"house", "houses", "hotel", "garden", "window", "apple"};

runtime::TaskPool& pool() {
  static runtime::TaskPool shared(2);
  return shared;
}

// Drains a build stream: the values it gave, rethrowing its error.
std::vector<IndexingProgress> drain(const IndexBuildStream& stream) {
  std::vector<IndexingProgress> values;
  while (std::optional<IndexingProgress> value = stream.receive()) values.push_back(*value);
  return values;
}

// The folder the sample makers write into.
std::filesystem::path dictFolder(const testing::TempDir& dir) {
  std::filesystem::create_directories(dir / "dict");
  return dir / "dict";
}

LoadSpec specFor(const std::filesystem::path& url, bool indexing = true) {
  LoadSpec request{runtime::Uuid::random(), url};
  request.indexingEnabled = indexing;
  request.indexKey = IndexKey::deriveForSourceAt(url).value_or("unkeyed");
  return request;
}

LoadResult load(const LoadSpec& request, const IndexStorage& storage, dict::DictionaryFormat format) {
  return DictionaryTypes::typeFor(format).load(request, storage, {});
}

std::vector<IndexingProgress> build(const LoadSpec& request, const IndexStorage& storage,
                                    dict::DictionaryFormat format) {
  return drain(DictionaryTypes::typeFor(format).buildBodyIndex(request, nullptr, storage, pool(), nullptr));
}

std::set<std::string> headsOf(const std::vector<dict::DictionaryEntry>& entries) {
  std::set<std::string> out;
  for (const auto& entry : entries) {
    for (const auto& head : entry.headwords) out.insert(text::fold(head));
  }
  return out;
}

// Moves a file's modification time by `seconds`.
void shiftTime(const std::filesystem::path& path, int seconds) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Changes one byte near the middle of the file in place (a letter becomes another letter when
// there is one nearby), keeping its length, and moves its time on.
void editInTheMiddle(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes = testing::readBytes(path);
  ASSERT_GT(bytes.size(), 2u);
  std::size_t at = bytes.size() / 2;
  for (std::size_t i = at; i < bytes.size() && i < at + 4096; ++i) {
    if (bytes[i] >= 'a' && bytes[i] <= 'y') {
      at = i;
      break;
    }
  }
  bytes[at] = (bytes[at] >= 'a' && bytes[at] <= 'y') ? static_cast<std::uint8_t>(bytes[at] + 1)
                                                     : static_cast<std::uint8_t>(bytes[at] ^ 0x5A);
  testing::writeBytes(path, bytes);
  shiftTime(path, 5);
}

const std::vector<Format>& formats() {
  static const std::vector<Format> table = {
      {"apple", testing::makeAppleSample, dict::DictionaryFormat::appleDictionary},
      {"babylon", testing::makeBabylonSample, dict::DictionaryFormat::babylon},
      {"dictd", testing::makeDictdSample, dict::DictionaryFormat::dictd},
      {"dsl", testing::makeDslSample, dict::DictionaryFormat::dsl},
      {"lsd", testing::makeLsdSample, dict::DictionaryFormat::lsd},
      {"mdict", testing::makeMdictSample, dict::DictionaryFormat::mdict},
      {"sdict", testing::makeSdictSample, dict::DictionaryFormat::sdict},
      {"slob", testing::makeSlobSample, dict::DictionaryFormat::slob},
      {"stardict", testing::makeStarDictSample, dict::DictionaryFormat::stardict},
      {"tei", testing::makeTeiSample, dict::DictionaryFormat::tei},
      {"wordnet", testing::makeWordNetSample, dict::DictionaryFormat::wordNet},
      {"xdxf", testing::makeXdxfSample, dict::DictionaryFormat::xdxf},
      {"zim", testing::makeZimSample, dict::DictionaryFormat::zim},
  };
  return table;
}

class EveryFormatAdapter : public ::testing::TestWithParam<Format> {};

// Fresh, built, index-backed, then stale: every road of the table's load and build columns.
TEST_P(EveryFormatAdapter, LoadsFreshThenIndexBackedAndNeverFromAStaleIndex) {
  const Format& f = GetParam();
  testing::TempDir dir;
  const std::filesystem::path url = f.make(dictFolder(dir), kHeadwords);
  const IndexStorage storage(dir / "root");
  const LoadSpec request = specFor(url);
  const std::filesystem::path bodyFile = storage.url(IndexFamily::body, request.indexKey);

  // No index yet: parsed, and the load created no index (a self-indexed reader may keep its
  // opening snapshot in R/Openings, beside R/Index).
  const LoadResult parsed = load(request, storage, f.format);
  ASSERT_NE(parsed.source, nullptr);
  EXPECT_FALSE(parsed.source->isIndexBacked());
  const auto parsedEntries = parsed.source->lookupExact("HOUSE");
  ASSERT_FALSE(parsedEntries.empty());
  EXPECT_FALSE(std::filesystem::exists(storage.baseDirectory()));

  const std::vector<IndexingProgress> progress = build(request, storage, f.format);
  if (!supportsManagedIndexing(f.format)) {
    // Self-indexed: the stream ends at once, with nothing, and no file is made.
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(std::filesystem::exists(storage.baseDirectory()));
    EXPECT_FALSE(load(request, storage, f.format).source->isIndexBacked());
    return;
  }
  ASSERT_FALSE(progress.empty());
  ASSERT_TRUE(std::filesystem::is_regular_file(bodyFile));

  // Fresh index: index-backed, the same answers.
  const LoadResult indexed = load(request, storage, f.format);
  ASSERT_NE(indexed.source, nullptr);
  EXPECT_TRUE(indexed.source->isIndexBacked());
  EXPECT_EQ(indexed.source->format(), f.format);
  const auto indexedEntries = indexed.source->lookupExact("HOUSE");
  EXPECT_EQ(indexedEntries.size(), parsedEntries.size());
  EXPECT_EQ(headsOf(indexedEntries), headsOf(parsedEntries));
  EXPECT_FALSE(indexed.source->prefixMatching("hou", 10).empty());
  EXPECT_TRUE(indexed.source->lookupExact("nothing-here").empty());

  // The indexing switch off: parsed even though the index is fresh.
  EXPECT_FALSE(load(specFor(url, false), storage, f.format).source->isIndexBacked());

  // Edited in place, same length: the index is never used (the parse may fail on the damage).
  const std::filesystem::path stamped = indexStampPath(f.format, url);
  const auto sizeBefore = std::filesystem::file_size(stamped);
  editInTheMiddle(stamped);
  ASSERT_EQ(std::filesystem::file_size(stamped), sizeBefore);
  try {
    EXPECT_FALSE(load(request, storage, f.format).source->isIndexBacked());
  } catch (const std::exception&) {
    // a parse that fails on the changed byte is a correct answer too
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(bodyFile));  // a load never deletes the index
}

INSTANTIATE_TEST_SUITE_P(Formats, EveryFormatAdapter, ::testing::ValuesIn(formats()),
                         [](const auto& info) { return std::string(info.param.name); });

// Opens of `path` seen by inotify while `body` runs.
int opensDuring(const std::filesystem::path& path, const std::function<void()>& body) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  ::inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_ACCESS);
  body();
  int opens = 0;
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t i = 0; i < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + i);
      ++opens;
      i += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  ::close(fd);
  return opens;
}

TEST(DSLAdapter, AFreshIndexServesTheCardsWithoutOpeningTheFile) {
  testing::TempDir dir;
  std::vector<std::string> words = kHeadwords;
  for (int i = 0; i < 5000; ++i) words.push_back("card" + std::to_string(i));
  const std::filesystem::path url = testing::makeDslSample(dictFolder(dir), words);
  const IndexStorage storage(dir / "root");
  const LoadSpec request = specFor(url);
  build(request, storage, dict::DictionaryFormat::dsl);
  const auto reference = dsl::IndexedDSLDictionary::open(url);

  // The file is unchanged since its key was taken (its fingerprint is remembered with its
  // stamp): the load opens it not once.
  LoadResult result;
  const int opens = opensDuring(url, [&] { result = load(request, storage, dict::DictionaryFormat::dsl); });
  EXPECT_EQ(opens, 0);
  ASSERT_TRUE(result.source->isIndexBacked());
  for (const std::string word : {"house", "card4999", "Garden"}) {
    const auto entries = result.source->lookupExact(word);
    EXPECT_EQ(headsOf(entries), headsOf(reference->lookupExact(word))) << word;
    ASSERT_FALSE(entries.empty()) << word;
    EXPECT_TRUE(std::holds_alternative<dict::EntryMarkup::Structured>(entries.front().markup.body()));
  }
  EXPECT_EQ(result.source->headwordCount(), reference->headwordCount());

  // The .dsl is replaced by bytes that do not parse, with its size and time kept: the index is
  // not this content's (its stored fingerprint says so), so with or without the index switch the
  // load reads the file, and the bytes do not parse.
  struct stat st {};
  ASSERT_EQ(::stat(url.c_str(), &st), 0);
  testing::writeBytes(url, std::vector<std::uint8_t>(static_cast<std::size_t>(st.st_size), 0xFF));
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, url.c_str(), times, 0), 0);
  for (const bool indexing : {true, false}) {
    SCOPED_TRACE(indexing ? "index switch on" : "index switch off");
    bool threw = false;
    EXPECT_GT(opensDuring(url,
                          [&] {
                            try {
                              load(request.withIndexingEnabled(indexing), storage, dict::DictionaryFormat::dsl);
                            } catch (const std::exception&) {
                              threw = true;
                            }
                          }),
              0);
    EXPECT_TRUE(threw);
  }
}

TEST(DSLAdapter, ABuildInAStoppedLifetimeEndsCancelledAndCreatesNothing) {
  testing::TempDir dir;
  const std::filesystem::path url = testing::makeDslSample(dictFolder(dir), kHeadwords);
  const IndexStorage storage(dir / "root");
  auto lifetime = std::make_shared<IndexBuildLifetime>();
  lifetime->cancel();
  const IndexBuildStream stream = DictionaryTypes::typeFor(dict::DictionaryFormat::dsl)
                                      .buildBodyIndex(specFor(url), nullptr, storage, pool(), lifetime);
  EXPECT_THROW(drain(stream), base::OperationCancelled);
  lifetime->wait();
  EXPECT_FALSE(std::filesystem::exists(dir / "root"));
}

// The library's parse of a DSL serves its body build only while the file is as it was read.
TEST(DSLAdapter, ABuildReusesTheLoadedParseOnlyWhileTheFileIsUnchanged) {
  testing::TempDir dir;
  const std::filesystem::path url = testing::makeDslSample(dictFolder(dir), kHeadwords);
  const dict::DictionarySourcePtr loaded = dsl::IndexedDSLDictionary::open(url);
  const DictionaryType& row = DictionaryTypes::typeFor(dict::DictionaryFormat::dsl);

  // Unchanged (its bytes replaced by ones that do not parse, size and time kept, so only a build
  // that parses again could notice): the loaded cards are built.
  struct stat st {};
  ASSERT_EQ(::stat(url.c_str(), &st), 0);
  const std::vector<std::uint8_t> original = testing::readBytes(url);
  testing::writeBytes(url, std::vector<std::uint8_t>(original.size(), 0xFF));
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, url.c_str(), times, 0), 0);
  const IndexStorage reused(dir / "reused");
  drain(row.buildBodyIndex(specFor(url), loaded, reused, pool(), nullptr));
  const LoadResult fromReused = load(specFor(url), reused, dict::DictionaryFormat::dsl);
  ASSERT_TRUE(fromReused.source->isIndexBacked());
  EXPECT_EQ(headsOf(fromReused.source->lookupExact("garden")), std::set<std::string>{"garden"});
  EXPECT_EQ(fromReused.source->headwordCount(), loaded->headwordCount());

  // Changed since it was read: the build parses the file as it is now.
  std::filesystem::create_directories(dir / "other");
  const std::filesystem::path other = testing::makeDslSample(dir / "other", {"lighthouse", "lantern"});
  std::filesystem::copy_file(other, url, std::filesystem::copy_options::overwrite_existing);
  shiftTime(url, 5);
  const IndexStorage reparsed(dir / "reparsed");
  drain(row.buildBodyIndex(specFor(url), loaded, reparsed, pool(), nullptr));
  const LoadResult fromFile = load(specFor(url), reparsed, dict::DictionaryFormat::dsl);
  ASSERT_TRUE(fromFile.source->isIndexBacked());
  EXPECT_TRUE(fromFile.source->lookupExact("garden").empty());
  EXPECT_EQ(headsOf(fromFile.source->lookupExact("lantern")), std::set<std::string>{"lantern"});
}

namespace w = testing::mdict_writer;

std::filesystem::path writeMdd(const std::filesystem::path& path,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<w::Record> records;
  for (const auto& [name, data] : files) records.push_back({name, w::Bytes(data.begin(), data.end())});
  w::Options o;
  o.encoding = "";
  o.format = "";
  o.title = std::nullopt;
  o.utf16Keys = true;
  o.recordBlockBytes = 64;
  testing::writeBytes(path, w::write(records, o).bytes);
  return path;
}

std::string resourceText(const LoadResult& result, std::string_view path) {
  if (!result.companions.resourceProvider) return "<no provider>";
  const auto resource = result.companions.resourceProvider->resourceForPath(path);
  return resource ? std::string(resource->data.begin(), resource->data.end()) : "<missing>";
}

// A body build that fills the disk says so and takes away the file it made, with its
// write-ahead log and shared memory, so that the space it took is the user's again (and the
// registry and settings can still be saved). Both roads of the table's build column: the DSL
// build and the reader-entries build of the XML family.
TEST(BodyBuildAdapters, ABuildOnAFullDiskRemovesTheFileItMadeWithItsLog) {
  testing::TempDir dir;
  testing::SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";
  // The builds run on threads started now, which see the disk (the shared pool's may not).
  runtime::TaskPool builders(2);
  // Long headwords: an index of a few MiB, well beyond the room left.
  std::vector<std::string> headwords;
  for (int i = 0; i < 4000; ++i) headwords.push_back("headword" + std::to_string(i) + std::string(90, 'q'));
  const Format kBuilt[] = {
      {"dsl", testing::makeDslSample, dict::DictionaryFormat::dsl},
      {"xdxf", testing::makeXdxfSample, dict::DictionaryFormat::xdxf},
  };
  for (const Format& f : kBuilt) {
    SCOPED_TRACE(f.name);
    testing::TempDir sources;
    const std::filesystem::path url = f.make(dictFolder(sources), headwords);
    const IndexStorage storage(dir / "disk" / f.name);
    const LoadSpec request = specFor(url);
    const std::filesystem::path body = storage.url(IndexFamily::body, request.indexKey);
    disk.fill();
    // Some room left: the build makes its file and writes into it before the disk is full.
    const std::filesystem::path filler = dir / "disk" / "filler";
    std::filesystem::resize_file(filler, std::filesystem::file_size(filler) - 512 * 1024);
    std::exception_ptr failure;
    try {
      drain(DictionaryTypes::typeFor(f.format).buildBodyIndex(request, nullptr, storage, builders, nullptr));
    } catch (...) {
      failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "the build finished on a full disk";
    EXPECT_EQ(indexBuildFailureReason(failure), "No space left on device.");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_FALSE(std::filesystem::exists(body.string() + suffix)) << body.string() + suffix;
    }
    disk.free();
  }
}

TEST(MDictAdapter, StoredTablesAnswerAsAFullOpenAndAReplacedMddIsOpenedInFull) {
  testing::TempDir dir;
  std::vector<std::string> words = kHeadwords;
  for (int i = 0; i < 400; ++i) words.push_back("entry" + std::to_string(i));
  std::filesystem::create_directories(dir / "dict");
  const std::filesystem::path url = testing::makeMdictSample(dir / "dict", words);
  const std::filesystem::path mdd =
      writeMdd(dir / "dict" / "sample.mdd",
               {{"\\a.png", "first picture"}, {"\\b.css", "body{}"}, {"\\c.wav", "tone"}});
  const IndexStorage storage(dir / "root");
  const LoadSpec request = specFor(url);

  const LoadResult full = load(request, storage, dict::DictionaryFormat::mdict);
  EXPECT_FALSE(full.source->isIndexBacked());
  build(request, storage, dict::DictionaryFormat::mdict);
  const LoadResult stored = load(request, storage, dict::DictionaryFormat::mdict);
  EXPECT_TRUE(stored.source->isIndexBacked());
  ASSERT_NE(stored.companions.mdd, nullptr);
  EXPECT_TRUE(stored.companions.mdd->isIndexBacked());
  for (const std::string word : {"house", "HOTEL", "entry0", "entry399", "absent"}) {
    const auto a = full.source->lookupExact(word);
    const auto b = stored.source->lookupExact(word);
    ASSERT_EQ(a.size(), b.size()) << word;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].headwords, b[i].headwords);
      EXPECT_EQ(a[i].markup.plainText(), b[i].markup.plainText());
    }
  }
  EXPECT_EQ(full.source->prefixMatching("entry1", 50), stored.source->prefixMatching("entry1", 50));
  for (const std::string path : {"/a.png", "b.css", "/c.wav", "/none.png"}) {
    EXPECT_EQ(resourceText(full, path), resourceText(stored, path)) << path;
  }
  EXPECT_EQ(resourceText(stored, "/a.png"), "first picture");

  // A new .mdd with other files in other places: its stored offsets would read wrong bytes.
  writeMdd(mdd, {{"\\0.png", "zero"}, {"\\a.png", "the second picture, longer than the first"}});
  shiftTime(mdd, 5);
  const LoadResult replaced = load(request, storage, dict::DictionaryFormat::mdict);
  EXPECT_TRUE(replaced.source->isIndexBacked());  // the .mdx is unchanged
  ASSERT_NE(replaced.companions.mdd, nullptr);
  EXPECT_FALSE(replaced.companions.mdd->isIndexBacked());
  EXPECT_EQ(resourceText(replaced, "/a.png"), "the second picture, longer than the first");
  EXPECT_EQ(resourceText(replaced, "/0.png"), "zero");
}

// The usual start: with indexing on, the .mdx opens from its opening snapshot in R/Openings
// (kept by the first load), index-backed while the body index is fresh, with the same answers;
// with indexing off nothing is kept.
TEST(MDictAdapter, UsualStartOpensFromTheOpeningSnapshot) {
  testing::TempDir dir;
  std::vector<std::string> words = kHeadwords;
  for (int i = 0; i < 300; ++i) words.push_back("entry" + std::to_string(i));
  std::filesystem::create_directories(dir / "dict");
  const std::filesystem::path url = testing::makeMdictSample(dir / "dict", words);
  const IndexStorage storage(dir / "root");

  const LoadResult off = load(specFor(url, false), storage, dict::DictionaryFormat::mdict);
  EXPECT_FALSE(off.source->isIndexBacked());
  EXPECT_FALSE(std::filesystem::exists(storage.openingsDirectory()));

  const LoadSpec request = specFor(url);
  const LoadResult first = load(request, storage, dict::DictionaryFormat::mdict);
  EXPECT_FALSE(first.source->isIndexBacked());  // no body index yet
  const LoadResult second = load(request, storage, dict::DictionaryFormat::mdict);
  const auto* reopened = dynamic_cast<const mdict::MDictDictionary*>(second.source.get());
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(reopened->isFromSnapshot());
  EXPECT_FALSE(reopened->isIndexBacked());

  build(request, storage, dict::DictionaryFormat::mdict);
  const LoadResult indexed = load(request, storage, dict::DictionaryFormat::mdict);
  const auto* usual = dynamic_cast<const mdict::MDictDictionary*>(indexed.source.get());
  ASSERT_NE(usual, nullptr);
  EXPECT_TRUE(usual->isFromSnapshot());
  EXPECT_TRUE(usual->isIndexBacked());
  for (const std::string word : {"house", "HOTEL", "entry0", "entry299", "absent"}) {
    const auto a = off.source->lookupExact(word);
    const auto b = usual->lookupExact(word);
    ASSERT_EQ(a.size(), b.size()) << word;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].headwords, b[i].headwords);
      EXPECT_EQ(a[i].markup.plainText(), b[i].markup.plainText());
    }
  }
  EXPECT_EQ(off.source->prefixMatching("entry1", 50), usual->prefixMatching("entry1", 50));
  EXPECT_EQ(off.source->allHeadwords(), usual->allHeadwords());
}

TEST(MDictAdapter, AResumedBuildStartsOverWhenTheMddChanged) {
  testing::TempDir dir;
  std::vector<std::string> words;
  for (int i = 0; i < 300; ++i) words.push_back("entry" + std::to_string(i));
  std::filesystem::create_directories(dir / "dict");
  const std::filesystem::path url = testing::makeMdictSample(dir / "dict", words);
  const std::filesystem::path mddPath = writeMdd(dir / "dict" / "sample.mdd", {{"\\a.png", "old"}});
  const auto at = dir / "body.sqlite";
  const auto mdx = mdict::MDictDictionary::open(url);

  {
    // Stopped after its first batch: a partial, resumable index over the old .mdd.
    const auto oldMdd = mdict::MDictDictionary::open(mddPath);
    IndexBuildToken token;
    int reports = 0;
    EXPECT_THROW(
        BodyIndexBuild::performMDictBuild(at, *mdx, oldMdd.get(), BodyIndexBuild::Options{50, nullptr}, token,
                                          [&](const IndexingProgress&) {
                                            if (++reports == 2) token.cancel();
                                          }),
        base::OperationCancelled);
  }
  writeMdd(mddPath, {{"\\z.png", "new one"}, {"\\a.png", "new picture"}});
  shiftTime(mddPath, 5);
  const auto newMdd = mdict::MDictDictionary::open(mddPath);
  std::int64_t first = -1;
  IndexBuildToken token;
  auto store = BodyIndexBuild::performMDictBuild(at, *mdx, newMdd.get(), BodyIndexBuild::Options{50, nullptr},
                                                 token, [&](const IndexingProgress& p) {
                                                   if (first < 0) first = p.processed;
                                                 });
  EXPECT_EQ(first, 0);  // started over, not resumed
  EXPECT_EQ(store->locatorKeys(DictionaryIndexStore::MDictSection::mdd).size(), newMdd->keys().size());
  EXPECT_EQ(store->locatorSection(DictionaryIndexStore::MDictSection::mdd), newMdd->recordSection());
  EXPECT_EQ(store->locatorKeys(DictionaryIndexStore::MDictSection::mdx).size(), mdx->keys().size());
  EXPECT_TRUE(BodyIndexBuild::mddStampMatches(*store, mddPath));
}

TEST(AppleAdapter, IndexBackedLoadServesResourcesAndStyleFromTheBundle) {
  testing::TempDir dir;
  const std::filesystem::path url = testing::makeAppleSample(dictFolder(dir), kHeadwords);
  const IndexStorage storage(dir / "root");
  const LoadSpec request = specFor(url);
  const LoadResult opened = load(request, storage, dict::DictionaryFormat::appleDictionary);
  build(request, storage, dict::DictionaryFormat::appleDictionary);
  const LoadResult indexed = load(request, storage, dict::DictionaryFormat::appleDictionary);
  ASSERT_TRUE(indexed.source->isIndexBacked());
  EXPECT_EQ(indexed.source->title(), opened.source->title());
  EXPECT_EQ(indexed.companions.css, opened.companions.css);
  EXPECT_NE(indexed.companions.resourceProvider, nullptr);
  EXPECT_TRUE(std::filesystem::is_regular_file(appleResourcesDirectory(url) / "Body.data"));

  // An edit inside the bundle that leaves the folder itself alone is noticed.
  editInTheMiddle(appleResourcesDirectory(url) / "Body.data");
  try {
    EXPECT_FALSE(load(request, storage, dict::DictionaryFormat::appleDictionary).source->isIndexBacked());
  } catch (const std::exception&) {
  }
}

// dictprobe's info: the load through the table, index-first with --dir, says which road it took.
TEST(DictprobeInfo, SaysWhetherTheLoadWasIndexBacked) {
  testing::TempDir dir;
  const std::filesystem::path url = testing::makeDslSample(dictFolder(dir), kHeadwords);
  const std::string root = (dir / "root").string();
  auto info = [&](std::vector<std::string> extra) {
    std::vector<std::string> argv = {DICTPROBE_PATH, "info", url.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto result = testing::runTool(argv);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
  };
  EXPECT_EQ(info({}).find("index_backed"), std::string::npos);  // the plain info is unchanged
  EXPECT_NE(info({"--dir", root}).find("\"index_backed\":false"), std::string::npos);  // nothing built yet
  EXPECT_FALSE(std::filesystem::exists(dir / "root"));
  // A thread count beyond the cores is taken as the core count (100,000 threads once took most
  // of a minute and a quarter of a gigabyte before the build failed).
  const auto built =
      testing::runTool({DICTPROBE_PATH, "index", "build", url.string(), "--dir", root, "--threads", "100000"});
  ASSERT_EQ(built.exitCode, 0) << built.output;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_NE(built.output.find("\"threads\":" + std::to_string(cores) + ","), std::string::npos) << built.output;
  const std::string backed = info({"--dir", root});
  EXPECT_NE(backed.find("\"index_backed\":true"), std::string::npos) << backed;
  EXPECT_NE(backed.find("\"headwords\":6"), std::string::npos) << backed;
  EXPECT_EQ(info({}).find("index_backed"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::library
