#include "library/format_loads.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "base/pooled_file.h"
#include "base/read_accounting.h"
#include "dictd_sample.h"
#include "dsl_sample.h"
#include "files.h"
#include "library/detection.h"
#include "library/format_table.h"
#include "indexes/index_storage.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "formats/zim/zim_dictionary.h"
#include "formats/slob/slob_dictionary.h"
#include "formats/sdict/sdict_dictionary.h"
#include "mdict_sample.h"
#include "runtime/uuid.h"
#include "sdict_sample.h"
#include "slob_sample.h"
#include "stardict_sample.h"
#include "zim_sample.h"
#include "temp_dir.h"

namespace tarnwick::library {
namespace {

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST(LoadSpec, DefaultsAndTheIndexingSwitch) {
  const auto id = runtime::Uuid::random();
  LoadSpec request{id, "/x/a.dsl"};
  request.indexKey = "k";
  EXPECT_TRUE(request.enabled);
  EXPECT_TRUE(request.bodyEnabled);
  EXPECT_FALSE(request.indexingEnabled);
  EXPECT_FALSE(request.fullTextEnabled);
  EXPECT_FALSE(request.fuzzyEnabled);
  const LoadSpec on = request.withIndexingEnabled(true);
  EXPECT_TRUE(on.indexingEnabled);
  EXPECT_EQ(on.id, id);
  EXPECT_EQ(on.url, request.url);
  EXPECT_EQ(on.indexKey, "k");
  EXPECT_TRUE(on.enabled);
  EXPECT_TRUE(on.bodyEnabled);
}

TEST(Companions, FoundByExactNameFirstThenRegardlessOfCase) {
  testing::TempDir dir;
  write(dir / "x.MDD", "upper");
  EXPECT_EQ(findCompanion(dir.path(), "x.mdd"), dir / "x.MDD");
  write(dir / "x.mdd", "exact");
  EXPECT_EQ(findCompanion(dir.path(), "x.mdd"), dir / "x.mdd");
  std::filesystem::create_directory(dir / "y.css");  // a folder is no companion
  EXPECT_EQ(findCompanion(dir.path(), "y.css"), std::nullopt);
  EXPECT_EQ(findCompanion(dir.path(), "z.css"), std::nullopt);
  EXPECT_EQ(findCompanion(dir / "missing", "z.css"), std::nullopt);
}

TEST(Companions, MDictTakesItsStyleSheetAndResourcesInAnyCase) {
  testing::TempDir dir;
  const auto mdx = testing::makeMdictSample(dir.path(), {"house", "tree"});
  const std::string base = mdx.stem().string();
  write(dir / (base + ".CSS"), "p { color: red }");
  write(dir / (base + ".Mdd"), "not an mdd file");  // damaged: only the resources are left out
  const auto& type = DictionaryTypes::typeFor(dict::DictionaryFormat::mdict);
  const auto result = type.load(LoadSpec{runtime::Uuid::random(), mdx}, IndexStorage(dir / "idx"), {});
  ASSERT_NE(result.source, nullptr);
  EXPECT_EQ(result.companions.css, "p { color: red }");
  EXPECT_EQ(result.companions.mdd, nullptr);
  EXPECT_EQ(result.companions.resourceProvider, nullptr);
}

TEST(Companions, DslFindsItsResourceArchiveBesideTheDzFile) {
  testing::TempDir dir;
  const auto dsl = testing::makeDslSample(dir.path(), {"house"});
  // A valid empty ZIP archive: the end-of-central-directory record alone.
  const std::string emptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  write(dir / (dsl.filename().string() + ".files.zip"), emptyZip);
  const auto& type = DictionaryTypes::typeFor(dict::DictionaryFormat::dsl);
  auto result = type.load(LoadSpec{runtime::Uuid::random(), dsl}, IndexStorage(dir / "idx"), {});
  EXPECT_NE(result.companions.dslBundle, nullptr);
  // Not a ZIP archive: the dictionary loads without its bundle.
  write(dir / (dsl.filename().string() + ".files.zip"), "garbage");
  result = type.load(LoadSpec{runtime::Uuid::random(), dsl}, IndexStorage(dir / "idx"), {});
  EXPECT_NE(result.source, nullptr);
  EXPECT_EQ(result.companions.dslBundle, nullptr);
}

}  // namespace
}  // namespace tarnwick::library

namespace tarnwick::library {
namespace {

// Every dictd and StarDict dictionary Debian installed for the tests: detected by name and by
// content alike, loaded through the table, and answering its own first headword.
// The snapshot files in `folder` (none when it does not exist).
std::size_t snapshotFiles(const std::filesystem::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    if (item.path().extension() == ".open") ++count;
  }
  return count;
}

TEST(FormatTable, SelfIndexedLoadsKeepOpeningSnapshotsWhateverTheSwitches) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "sd");
  std::filesystem::create_directories(dir / "dd");
  std::vector<std::pair<dict::DictionaryFormat, std::filesystem::path>> files = {
      {dict::DictionaryFormat::stardict, testing::makeStarDictSample(dir / "sd", {"house", "tree", "Tree"})},
      {dict::DictionaryFormat::dictd, testing::makeDictdSample(dir / "dd", {"house", "tree", "Tree"})}};
  for (const auto& [format, real] : {std::pair{dict::DictionaryFormat::stardict, "/usr/share/stardict/dic/XMLittre.ifo"},
                                     std::pair{dict::DictionaryFormat::dictd, "/usr/share/dictd/wn.index"}}) {
    if (std::filesystem::exists(real)) files.emplace_back(format, real);
  }
  const auto fromSnapshot = [](const LoadResult& loaded) {
    if (const auto* sd = dynamic_cast<const stardict::StarDictDictionary*>(loaded.source.get())) return sd->fromSnapshot();
    const auto* dd = dynamic_cast<const dictd::DictdDictionary*>(loaded.source.get());
    return dd != nullptr && dd->fromSnapshot();
  };
  int root = 0;
  for (const auto& [format, file] : files) {
    SCOPED_TRACE(file.string());
    const auto& type = DictionaryTypes::typeFor(format);
    const IndexStorage storage(dir / ("root-" + std::to_string(++root)));
    const LoadSpec off{runtime::Uuid::random(), file};
    // Indexing off: the first load keeps a snapshot in R/Openings all the same, the next ones,
    // with indexing off or on, are served from it.
    // (Beside the snapshot, the record of the accepted pairing of index and data.)
    const auto plain = type.load(off, storage, {});
    EXPECT_FALSE(fromSnapshot(plain));
    EXPECT_EQ(snapshotFiles(storage.openingsDirectory()), 2u);
    for (const LoadSpec& request : {off, off.withIndexingEnabled(true)}) {
      const auto again = type.load(request, storage, {});
      EXPECT_TRUE(fromSnapshot(again));
      const auto words = plain.source->allHeadwords();
      EXPECT_EQ(again.source->allHeadwords(), words);
      EXPECT_EQ(again.source->headwordCount(), plain.source->headwordCount());
      for (std::size_t i = 0; i < words.size(); i += std::max<std::size_t>(1, words.size() / 50)) {
        EXPECT_EQ(again.source->lookupExact(words[i]), plain.source->lookupExact(words[i])) << words[i];
        EXPECT_EQ(again.source->prefixMatching(words[i].substr(0, 2), 20), plain.source->prefixMatching(words[i].substr(0, 2), 20));
      }
    }
    EXPECT_EQ(snapshotFiles(storage.openingsDirectory()), 2u);
    // A one-off opening outside the library (a tool without storage of its own) keeps none.
    LoadSpec oneOff = off;
    oneOff.openingSnapshots = false;
    oneOff.pairingRecords = false;
    const IndexStorage other(dir / ("other-" + std::to_string(root)));
    EXPECT_FALSE(fromSnapshot(type.load(oneOff, other, {})));
    EXPECT_FALSE(std::filesystem::exists(other.openingsDirectory()));
  }
}

// Bytes read from each file while a test counts them (base/read_accounting.h).
class ReadCounts {
 public:
  ReadCounts() {
    reset();
    base::ReadAccounting::setHook(&ReadCounts::count);
  }
  ~ReadCounts() { base::ReadAccounting::setHook(nullptr); }
  void reset() {
    std::lock_guard lock(mutex_);
    bytes_.clear();
  }
  std::uint64_t of(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    const auto found = bytes_.find(std::filesystem::weakly_canonical(file).string());
    return found == bytes_.end() ? 0 : found->second;
  }

 private:
  static void count(const std::filesystem::path& path, std::uint64_t n) {
    std::lock_guard lock(mutex_);
    bytes_[std::filesystem::weakly_canonical(path).string()] += n;
  }
  static inline std::mutex mutex_;
  static inline std::map<std::string, std::uint64_t> bytes_;
};

// The library's usual start: every self-indexed dictionary opens from the snapshot its first
// opening kept, with the index switches off, and reads no index file whole — at most a header or
// a block of it. StarDict, dictd and Sdict read their files with pread only, so every byte is
// counted; Slob and ZIM validate a map of the file while they open (not counted), so for them the
// test checks that the opening was served by the snapshot (no ref or directory walk) and that
// their reads stay as small.
TEST(FormatTable, ASecondStartReadsNoIndexFileWhole) {
  testing::TempDir dir;
  std::vector<std::string> words;
  for (int i = 0; i < 20000; ++i) words.push_back("headword" + std::to_string(i * 7919 % 100003));
  struct Case {
    dict::DictionaryFormat format;
    std::filesystem::path (*make)(const std::filesystem::path&, const std::vector<std::string>&);
    std::string indexSuffix;  // the index file beside the one the library opens; "" for that one
    bool mapped;              // validated through a map while it opens
  };
  const std::vector<Case> cases{
      {dict::DictionaryFormat::stardict, testing::makeStarDictSample, ".idx", false},
      {dict::DictionaryFormat::dictd, testing::makeDictdSample, ".index", false},
      {dict::DictionaryFormat::sdict, testing::makeSdictSample, "", false},
      {dict::DictionaryFormat::slob, testing::makeSlobSample, "", true},
      {dict::DictionaryFormat::zim, testing::makeZimSample, "", true},
  };
  const auto fromSnapshot = [](const LoadResult& loaded) {
    const dict::DictionarySource* source = loaded.source.get();
    if (const auto* d = dynamic_cast<const stardict::StarDictDictionary*>(source)) return d->fromSnapshot();
    if (const auto* d = dynamic_cast<const dictd::DictdDictionary*>(source)) return d->fromSnapshot();
    if (const auto* d = dynamic_cast<const sdict::SdictDictionary*>(source)) return d->fromSnapshot();
    if (const auto* d = dynamic_cast<const slob::SlobDictionary*>(source)) return d->fromSnapshot();
    if (const auto* d = dynamic_cast<const zim::ZimDictionary*>(source)) return d->fromSnapshot();
    return false;
  };
  ReadCounts reads;
  for (const Case& c : cases) {
    const std::string name(dict::rawValue(c.format));
    SCOPED_TRACE(name);
    std::filesystem::create_directories(dir / name);
    const auto file = c.make(dir / name, words);
    std::filesystem::path index = file;
    if (!c.indexSuffix.empty()) index.replace_extension(c.indexSuffix);
    ASSERT_TRUE(std::filesystem::exists(index)) << index;
    const auto size = std::filesystem::file_size(index);
    const auto& type = DictionaryTypes::typeFor(c.format);
    const IndexStorage storage(dir / ("root-" + name));
    const LoadSpec request{runtime::Uuid::random(), file};

    reads.reset();
    const auto first = type.load(request, storage, {});
    const std::uint64_t firstRead = reads.of(index);
    EXPECT_FALSE(fromSnapshot(first));
    if (!c.mapped) {
      EXPECT_GE(firstRead * 2, size) << "the first start reads the index (" << firstRead << " of " << size << " bytes)";
    }
    // dictd and StarDict keep the record of their accepted pairing of index and data beside it.
    const bool paired = c.format == dict::DictionaryFormat::dictd || c.format == dict::DictionaryFormat::stardict;
    EXPECT_EQ(snapshotFiles(storage.openingsDirectory()), paired ? 2u : 1u);

    reads.reset();
    const auto second = type.load(request, storage, {});
    const std::uint64_t secondRead = reads.of(index);
    EXPECT_TRUE(fromSnapshot(second));
    EXPECT_LT(secondRead * 8, size) << "the second start read " << secondRead << " of " << size << " bytes";
    for (std::size_t i = 0; i < words.size(); i += 997) {
      EXPECT_EQ(second.source->lookupExact(words[i]), first.source->lookupExact(words[i])) << words[i];
    }
  }
}

std::size_t openDescriptors() {
  std::error_code error;
  const std::filesystem::directory_iterator fds("/proc/self/fd", error);
  return error ? 0 : static_cast<std::size_t>(std::distance(fds, std::filesystem::directory_iterator()));
}

// A library of many dictionaries holds no descriptor per dictionary (the usual limit is 1,024 for
// the whole process): 200 StarDict and dictd dictionaries and copies of every other format that
// keeps files for later reads, opened from their snapshots, hold at most the descriptor pool's
// capacity more than before, and each still answers once the pool has let go of its files.
TEST(FormatTable, ManyOpenDictionariesHoldNoDescriptorEach) {
  testing::TempDir dir;
  const std::vector<std::string> words{"alpha", "bravo", "charlie", "delta"};
  struct Case {
    dict::DictionaryFormat format;
    std::filesystem::path (*make)(const std::filesystem::path&, const std::vector<std::string>&);
    int copies;
  };
  const Case cases[] = {
      {dict::DictionaryFormat::stardict, testing::makeStarDictSample, 100},
      {dict::DictionaryFormat::dictd, testing::makeDictdSample, 100},
      {dict::DictionaryFormat::sdict, testing::makeSdictSample, 20},
      {dict::DictionaryFormat::slob, testing::makeSlobSample, 20},
      {dict::DictionaryFormat::zim, testing::makeZimSample, 20},
      {dict::DictionaryFormat::mdict, testing::makeMdictSample, 20},
      {dict::DictionaryFormat::dsl, testing::makeDslSample, 20},
  };
  const IndexStorage storage(dir / "root");
  const std::size_t before = openDescriptors();
  const std::uint64_t reopened = base::DescriptorPool::reopenCount();
  std::vector<std::pair<std::string, LoadResult>> open;
  for (const Case& c : cases) {
    const std::string name(dict::rawValue(c.format));
    const auto sample = dir / name / "0";
    std::filesystem::create_directories(sample);
    const std::filesystem::path file = c.make(sample, words);
    for (int i = 1; i <= c.copies; ++i) {
      const auto copy = dir / name / std::to_string(i);
      std::filesystem::copy(sample, copy, std::filesystem::copy_options::recursive);
      const LoadSpec request{runtime::Uuid::random(), copy / file.filename()};
      const auto& type = DictionaryTypes::typeFor(c.format);
      type.load(request, storage, {});  // the first opening keeps its snapshot
      open.emplace_back(name, type.load(request, storage, {}));
    }
  }
  EXPECT_LE(openDescriptors(), before + base::DescriptorPool::capacity() + 2);
  for (const auto& [name, loaded] : open) {
    SCOPED_TRACE(name);
    const auto entries = loaded.source->lookupExact("bravo");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].markup.isUnavailable());
  }
  EXPECT_GT(base::DescriptorPool::reopenCount(), reopened) << "the pool let go of files and opened them again";
  EXPECT_LE(openDescriptors(), before + base::DescriptorPool::capacity() + 2);
  open.clear();
  EXPECT_LE(openDescriptors(), before);
}

// A snapshot damaged on disk after it was kept: the reader still answers as the parse, finds the
// damage when a look-up reads the damaged part, and the folder forgets the file, so the next load
// parses and keeps a whole snapshot again.
TEST(FormatTable, ADamagedSnapshotIsForgottenAndKeptAnew) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "dd");
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) words.push_back("word" + std::to_string(i));
  const auto file = testing::makeDictdSample(dir / "dd", words);
  const auto& type = DictionaryTypes::typeFor(dict::DictionaryFormat::dictd);
  const IndexStorage storage(dir / "root");
  const LoadSpec on = LoadSpec{runtime::Uuid::random(), file}.withIndexingEnabled(true);
  const auto parsed = type.load(LoadSpec{runtime::Uuid::random(), file}, storage, {});
  type.load(on, storage, {});
  // The snapshot: the larger of the two files (the other is the record of the accepted pairing).
  std::filesystem::path kept;
  for (const auto& item : std::filesystem::directory_iterator(storage.openingsDirectory())) {
    if (kept.empty() || item.file_size() > std::filesystem::file_size(kept)) kept = item.path();
  }
  ASSERT_FALSE(kept.empty());
  {
    // One byte flipped half-way: inside a block (the top table is a small part at the end).
    const auto at = static_cast<std::streamoff>(std::filesystem::file_size(kept) / 2);
    std::fstream f(kept, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    char c = 0;
    f.get(c);
    f.seekp(at);
    f.put(static_cast<char>(c ^ 0x5A));
  }
  const auto damaged = type.load(on, storage, {});
  ASSERT_TRUE(dynamic_cast<const dictd::DictdDictionary&>(*damaged.source).fromSnapshot());
  for (const std::string& w : words) {
    ASSERT_EQ(damaged.source->lookupExact(w), parsed.source->lookupExact(w)) << w;
  }
  EXPECT_FALSE(std::filesystem::exists(kept)) << "the damaged snapshot is forgotten";
  type.load(on, storage, {});
  EXPECT_TRUE(std::filesystem::exists(kept)) << "and kept anew by the next opening";
  const auto again = type.load(on, storage, {});
  EXPECT_TRUE(dynamic_cast<const dictd::DictdDictionary&>(*again.source).fromSnapshot());
}

TEST(FormatTable, LoadsEveryInstalledDebianDictionary) {
  // (the install script's, by name)
  std::vector<std::filesystem::path> files = testing::debianDictdIndexes();
  for (const auto& ifo : testing::debianStarDictIfos()) files.push_back(ifo);
  ASSERT_GE(files.size(), 5u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const auto byName = DictionaryTypes::detect(path, false);
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ(DictionaryTypes::detect(path, true), byName);
    const auto result = DictionaryTypes::typeFor(*byName).load(LoadSpec{runtime::Uuid::random(), path},
                                                               IndexStorage("/nonexistent"), {});
    ASSERT_NE(result.source, nullptr);
    const auto words = result.source->allHeadwords();
    ASSERT_FALSE(words.empty());
    const std::string& word = words[words.size() / 2];
    EXPECT_FALSE(result.source->lookupExact(word).empty()) << word;
  }
}

}  // namespace
}  // namespace tarnwick::library
