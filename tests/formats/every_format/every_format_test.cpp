// What every reader does alike, checked over one table of all thirteen formats.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <future>
#include <stop_token>
#include <set>
#include <string>
#include <vector>

#include "apple_sample.h"
#include "babylon_sample.h"
#include "base/error.h"
#include "dict/dictionary_source.h"
#include "dictd_sample.h"
#include "dsl_sample.h"
#include "formats/apple/apple_dictionary.h"
#include "formats/babylon/babylon_dictionary.h"
#include "formats/dictd/dictd_dictionary.h"
#include "formats/dsl/indexed_dsl_dictionary.h"
#include "formats/lsd/lsd_dictionary.h"
#include "formats/mdict/mdict_dictionary.h"
#include "formats/sdict/sdict_dictionary.h"
#include "formats/slob/slob_dictionary.h"
#include "formats/stardict/stardict_dictionary.h"
#include "formats/tei/tei_dictionary.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "formats/xdxf/xdxf_dictionary.h"
#include "formats/zim/zim_dictionary.h"
#include "library/detection.h"
#include "library/format_table.h"
#include "indexes/index_storage.h"
#include "runtime/uuid.h"
#include "run_tool.h"
#include "files.h"
#include "lsd_sample.h"
#include "mdict_sample.h"
#include "sdict_sample.h"
#include "slob_sample.h"
#include "stardict_sample.h"
#include "tei_sample.h"
#include "temp_dir.h"
#include "text/fold.h"
#include "wordnet_sample.h"
#include "xdxf_sample.h"
#include "zim_sample.h"
#include "wait_limit.h"

namespace tarnwick {
namespace {

using Maker = std::function<std::filesystem::path(const std::filesystem::path&, const std::vector<std::string>&)>;
using Opener = std::function<dict::DictionarySourcePtr(const std::filesystem::path&, const dict::OpenContext&)>;

// One row of the table that drives the tests below. make writes a sample holding the given
// headwords into a directory and returns the path that open takes. A new reader joins the TEST_P
// checks by adding a row.
struct Format {
  // It ends up in ctest names, and GzippedFiles chooses its readers by it, so renaming a row can
  // silently drop it from that test.
  const char* name;
  Maker make;
  Opener open;
  // The value that both detection by path and the loaded source's format() have to give for this
  // row.
  dict::DictionaryFormat format;
};

// ctest names carry the printed parameter: print the format's name, not its bytes.
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

// Gives each reader's static open one common signature, so that readers of different types fit in
// the same table; the result is converted to the shared source pointer on return.
template <class Reader>
Opener opener() {
  return [](const std::filesystem::path& path, const dict::OpenContext& context) -> dict::DictionarySourcePtr {
    return Reader::open(path, context);
  };
}

const std::vector<Format>& formats() {
  // Built on the first call, so a caller during program start-up does not depend on the order in
  // which globals are initialised.
  static const std::vector<Format> table = {
      {"apple", testing::makeAppleSample, opener<apple::AppleDictionary>(), dict::DictionaryFormat::appleDictionary},
      {"babylon", testing::makeBabylonSample, opener<babylon::BabylonDictionary>(), dict::DictionaryFormat::babylon},
      {"dictd", testing::makeDictdSample, opener<dictd::DictdDictionary>(), dict::DictionaryFormat::dictd},
      {"dsl", testing::makeDslSample, opener<dsl::IndexedDSLDictionary>(), dict::DictionaryFormat::dsl},
      {"lsd", testing::makeLsdSample, opener<lsd::LSDDictionary>(), dict::DictionaryFormat::lsd},
      {"mdict", testing::makeMdictSample, opener<mdict::MDictDictionary>(), dict::DictionaryFormat::mdict},
      {"sdict", testing::makeSdictSample, opener<sdict::SdictDictionary>(), dict::DictionaryFormat::sdict},
      {"slob", testing::makeSlobSample, opener<slob::SlobDictionary>(), dict::DictionaryFormat::slob},
      {"stardict", testing::makeStarDictSample, opener<stardict::StarDictDictionary>(), dict::DictionaryFormat::stardict},
      {"tei", testing::makeTeiSample, opener<tei::TeiDictionary>(), dict::DictionaryFormat::tei},
      {"wordnet", testing::makeWordNetSample, opener<wordnet::WordNetDictionary>(), dict::DictionaryFormat::wordNet},
      {"xdxf", testing::makeXdxfSample, opener<xdxf::XdxfDictionary>(), dict::DictionaryFormat::xdxf},
      {"zim", testing::makeZimSample, opener<zim::ZimDictionary>(), dict::DictionaryFormat::zim},
  };
  return table;
}

// क, कि (क with its vowel sign: one user-perceived character) and कम.
const std::string kKa = "\xE0\xA4\x95";
// Its bytes begin with all three bytes of kKa, so a plain byte comparison would take it for a
// completion of kKa; the prefix test relies on that.
const std::string kKi = "\xE0\xA4\x95\xE0\xA4\xBF";
const std::string kKam = "\xE0\xA4\x95\xE0\xA4\xAE";
// The words are chosen for their overlaps: "house" is a prefix of "houses", while "hotel" parts
// from "hou" at the third letter.
const std::vector<std::string> kHeadwords = {"house", "houses", "hotel", kKa, kKi, kKam};

// Makes results comparable whatever their order or letter case. Duplicates collapse in the set, so
// a word returned twice is not noticed here.
std::set<std::string> folded(const std::vector<std::string>& words) {
  std::set<std::string> out;
  for (const auto& word : words) out.insert(text::fold(word));
  return out;
}

// The fixture holds no state: each TEST_P runs once per table row and builds its own sample.
class EveryFormat : public ::testing::TestWithParam<Format> {};

TEST_P(EveryFormat, FollowsTheOnePrefixRule) {
  // Declared before the source, so it is destroyed after it and the sample's directory outlives
  // the reader.
  testing::TempDir dir;
  const auto source = GetParam().open(GetParam().make(dir.path(), kHeadwords), {});
  ASSERT_NE(source, nullptr);
  // The limit of 10 is above the six headwords, so it cuts nothing and the whole set of matches is
  // compared.
  EXPECT_EQ(folded(source->prefixMatching("hou", 10)), (std::set<std::string>{"house", "houses"}));
  EXPECT_EQ(folded(source->prefixMatching("HOUS", 10)), (std::set<std::string>{"house", "houses"}));
  // The prefix क ends inside कि (one character): कि is not a completion.
  EXPECT_EQ(folded(source->prefixMatching(kKa, 10)), (std::set<std::string>{kKa, kKam}));
  // A headword equal to the prefix counts as a match, so kKi finds itself.
  EXPECT_EQ(folded(source->prefixMatching(kKi, 10)), (std::set<std::string>{kKi}));
  EXPECT_TRUE(source->prefixMatching("", 10).empty());
  EXPECT_TRUE(source->prefixMatching("\xCC\x81", 10).empty());  // a lone combining mark folds to ""
  EXPECT_TRUE(source->prefixMatching("hou", 0).empty());
  // A negative limit must give nothing as well; converted to an unsigned count it would become a
  // huge one.
  EXPECT_TRUE(source->prefixMatching("hou", -1).empty());
  // Two words match and the limit keeps one; which one is left open.
  EXPECT_EQ(source->prefixMatching("hou", 1).size(), 1u);
}

TEST_P(EveryFormat, LooksUpFoldedWordsAndNothingForAnEmptyFold) {
  testing::TempDir dir;
  const auto source = GetParam().open(GetParam().make(dir.path(), kHeadwords), {});
  ASSERT_NE(source, nullptr);
  for (const std::string& word : {std::string("house"), std::string("HOUSE"), kKi}) {
    const auto entries = source->lookupExact(word);
    ASSERT_FALSE(entries.empty()) << word;
    // Both sides are folded because the query may differ in case from the stored headword, as
    // "HOUSE" does from "house".
    EXPECT_EQ(text::fold(entries.front().headwords.front()), text::fold(word));
    EXPECT_EQ(entries.front().sourceFormat, source->format());
  }
  EXPECT_TRUE(source->lookupExact("").empty());
  EXPECT_TRUE(source->lookupExact("\xCC\x81").empty());
  // A prefix of two headwords but not a headword itself: exact lookup must not complete it.
  EXPECT_TRUE(source->lookupExact("hous").empty());
}

TEST_P(EveryFormat, OpeningStopsWhenAskedAndReportsProgress) {
  testing::TempDir dir;
  std::vector<std::string> words = kHeadwords;
  // With the six usual headwords this makes 3,006 words, the last being "word2999", which is
  // looked up below to show that the end of the sample was reached.
  for (int i = 0; i < 3000; ++i) words.push_back("word" + std::to_string(i));
  const auto path = GetParam().make(dir.path(), words);
  std::stop_source stop;
  // The stop is requested before opening begins, so the outcome does not depend on timing: the
  // reader only has to check the token at some point.
  stop.request_stop();
  dict::OpenContext cancelled;
  cancelled.stop = stop.get_token();
  EXPECT_THROW(GetParam().open(path, cancelled), base::OperationCancelled);

  std::vector<dict::IndexingProgress> reports;
  dict::OpenContext reporting;
  reporting.progress = [&](dict::IndexingProgress p) { reports.push_back(p); };
  // The same files are opened again after the cancelled attempt, so that attempt must not have
  // left them unusable.
  const auto source = GetParam().open(path, reporting);
  EXPECT_FALSE(source->lookupExact("word2999").empty());
  ASSERT_FALSE(reports.empty());
  // Equal neighbours are allowed, only a step backwards fails; with a single report the loop does
  // not run.
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_GE(reports[i].processed, reports[i - 1].processed);
  }
  // The total is optional: a reader that gives none is held only to the rule that its count never
  // falls.
  if (reports.back().total) {
    EXPECT_EQ(reports.back().processed, *reports.back().total);  // it ends complete
  }
}

TEST_P(EveryFormat, IsDetectedAndLoadedThroughTheFormatTable) {
  testing::TempDir dir;
  const auto path = GetParam().make(dir.path(), kHeadwords);
  const auto format = library::DictionaryTypes::detect(path, /*sniffContents=*/true);
  // Fatal, because the detected value is dereferenced on the next step.
  ASSERT_EQ(format, GetParam().format);
  const auto& type = library::DictionaryTypes::typeFor(*format);
  const library::LoadSpec request{runtime::Uuid::random(), path};
  const auto result = type.load(request, library::IndexStorage(dir.path() / "indexes"), dict::OpenContext{});
  ASSERT_NE(result.source, nullptr);
  EXPECT_EQ(result.source->format(), GetParam().format);
  EXPECT_FALSE(result.source->lookupExact("houses").empty());
  // The readers that serve files are their own resource provider — except MDict, whose files come
  // from the .mdd beside it (none here); nothing else is found beside these samples.
  const bool servesFiles = dynamic_cast<const dict::DictionaryResourceProvider*>(result.source.get()) != nullptr &&
                           GetParam().format != dict::DictionaryFormat::mdict;
  EXPECT_EQ(result.companions.resourceProvider != nullptr, servesFiles);
  EXPECT_EQ(result.companions.mdd, nullptr);
  EXPECT_EQ(result.companions.dslBundle, nullptr);
  // A load builds no index; the self-indexed readers keep only their opening snapshot.
  const library::IndexStorage storage(dir.path() / "indexes");
  // The directory may not exist if nothing was stored, and directory_iterator would throw on a
  // missing path.
  if (std::filesystem::exists(dir.path() / "indexes")) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "indexes")) {
      EXPECT_EQ(entry.path(), storage.openingsDirectory()) << entry.path();
    }
  }
}

// The file a FIFO stands in for: the path a reader opens, or a bundle's Body.data.
std::filesystem::path mainFile(const std::filesystem::path& opened) {
  // A bundle is a directory, which cannot itself be swapped for a FIFO, so the search goes down to
  // the data file inside it.
  if (!std::filesystem::is_directory(opened)) return opened;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(opened)) {
    if (entry.path().filename() == "Body.data") return entry.path();
  }
  return opened;
}

TEST_P(EveryFormat, RefusesAFifoAtOnce) {
  testing::TempDir dir;
  const auto opened = GetParam().make(dir.path(), kHeadwords);
  // The sample is written whole first and then only this file is replaced, so the files around it
  // are still in place when the reader starts.
  const auto fifo = mainFile(opened);
  std::filesystem::remove(fifo);
  // Nothing ever opens the FIFO for writing, so an ordinary blocking open for reading would wait
  // for ever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that waited on the FIFO would never return: run it aside and give up after 30 s.
  auto attempt = std::async(std::launch::async, [&] {
    try {
      GetParam().open(opened, {});
      return std::string("opened");
    } catch (const base::Error& error) {
      // Caught ahead of std::exception so that the project's own error is told apart from one
      // leaking out of a library, which fails the comparison below.
      return std::string("refused");
    } catch (const std::exception& error) {
      return std::string("refused with a foreign error: ") + error.what();
    }
  });
  ASSERT_EQ(attempt.wait_for(tarnwick::testing::kWaitLimit), std::future_status::ready) << "blocked on a FIFO";
  EXPECT_EQ(attempt.get(), "refused");
}

// Dictionaries in the wild carry gzip members whose trailer (CRC-32, size) is wrong over good
// DEFLATE data: each reader that takes a gzipped main file reads them; a damaged stream is refused.
TEST(GzippedFiles, AWrongTrailerStillOpensAndADamagedStreamIsRefused) {
  for (const Format& format : formats()) {
    const std::string name = format.name;
    // Only these four are tried with a gzipped file in place of the one they open; another reader
    // that accepts this has to be named here.
    if (name != "dictd" && name != "dsl" && name != "tei" && name != "xdxf") continue;
    for (const bool damagedStream : {false, true}) {
      SCOPED_TRACE(name + (damagedStream ? ", damaged stream" : ", wrong trailer"));
      testing::TempDir dir;
      const auto path = format.make(dir.path(), kHeadwords);
      const auto packed = dir.path() / "packed.gz";
      // With -c gzip writes to its output, captured in packed, and leaves the sample in place; -n
      // omits the name and time from the header.
      ASSERT_EQ(testing::runTool({"gzip", "-nc", path.string()}, std::nullopt, {}, packed).exitCode, 0);
      std::vector<std::uint8_t> bytes = testing::readBytes(packed);
      // Keeps the subtractions of 12 and 8 below from wrapping round.
      ASSERT_GT(bytes.size(), 30u);
      if (damagedStream) {
        // A gzip trailer is 8 bytes, so cutting 12 also takes the last 4 bytes of the DEFLATE
        // data.
        bytes.resize(bytes.size() - 12);  // the stream's last bytes and the trailer cut off
      } else {
        // XOR with a non-zero value changes each of the 8 bytes, so both the checksum and the size
        // are certain to differ while the compressed data stays intact.
        for (std::size_t i = bytes.size() - 8; i < bytes.size(); ++i) bytes[i] ^= 0x5A;
      }
      testing::writeBytes(path, bytes);  // the same name, gzipped: readers go by the content
      if (damagedStream) {
        EXPECT_THROW(format.open(path, {}), base::Error);
        continue;
      }
      dict::DictionarySourcePtr source;
      // Not fatal, so the remaining formats still run; after a throw source stays null, hence the
      // check before the lookup.
      EXPECT_NO_THROW(source = format.open(path, {}));
      if (source != nullptr) {
        EXPECT_FALSE(source->lookupExact("houses").empty());
      }
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in these suffixes and needs them unique,
// so row names must keep to that.
INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(formats()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick
