// The opening contract of the StarDict reader: the sample maker, FIFOs refused at once, errors
// on base::Error with their cause, cancellation.
#include <gtest/gtest.h>

#include <stop_token>

#include "fifo_check.h"
#include "files.h"
#include "formats/stardict/stardict_dictionary.h"
#include "stardict_sample.h"
#include "temp_dir.h"

namespace tarnwick::stardict {
namespace {

// The list mixes ASCII with two-byte and three-byte UTF-8 characters and is not in byte order:
// "house" stands before "Straße", and "café" comes last. An allHeadwords answer sorted by bytes
// would therefore not equal it.
const std::vector<std::string> kWords = {"house", "Straße", "日本語", "café"};

TEST(StarDictOpening, TheSampleOpensWithItsHeadwords) {
  testing::TempDir dir;
  const auto d = StarDictDictionary::open(testing::makeStarDictSample(dir.path(), kWords));
  EXPECT_EQ(d->title(), "Sample StarDict");
  EXPECT_EQ(d->headwordCount(), kWords.size());
  EXPECT_EQ(d->allHeadwords(), kWords);
  for (const auto& word : kWords) {
    const auto found = d->lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].sourceFormat, dict::DictionaryFormat::stardict);
    // The sample maker writes type 'm', so the article must come back as raw text and not as HTML.
    EXPECT_EQ(found[0].markup, dict::EntryMarkup::rawText("article of " + word));
  }
}

TEST(StarDictOpening, FifosAreRefusedAtOnce) {
  for (const char* member : {"x.ifo", "x.idx", "x.dict"}) {
    // Every pass starts from a fresh directory, since the FIFO of one pass must not remain when
    // the next member is tried.
    testing::TempDir dir;
    testing::makeStarDictSample(dir.path(), kWords);
    for (const char* name : {"sample.ifo", "sample.idx", "sample.dict"}) {
      std::filesystem::rename(dir / name, dir / (std::string("x") + std::filesystem::path(name).extension().string()));
    }
    testing::makeFifo(dir / member);
    testing::expectErrorOf<StarDictError>(
        testing::openPromptly([&] { StarDictDictionary::open(dir / "x.ifo"); }), [&](const StarDictError& e) {
          EXPECT_EQ(e.category(), base::ErrorCategory::unreadable) << member;
          EXPECT_TRUE(e.cause()) << member;
          // The three members share the category but not the kind: x.dict gives missingDictFile,
          // while x.ifo and x.idx give fileNotReadable.
          EXPECT_EQ(e.kind(), std::string(member) == "x.dict" ? StarDictError::Kind::missingDictFile
                                                              : StarDictError::Kind::fileNotReadable)
              << member;
        });
  }
}

// The opening reports the index bytes walked against the index size.
TEST(StarDictOpening, ReportsProgressThroughTheIndex) {
  testing::TempDir dir;
  std::vector<std::string> words;
  // An index record is the word, a zero byte and eight bytes of offset and size, so "w0" takes 11
  // bytes and the 10,000 words together take 138,890.
  for (int i = 0; i < 10000; ++i) words.push_back("w" + std::to_string(i));
  const auto ifo = testing::makeStarDictSample(dir.path(), words);
  const auto indexSize = static_cast<std::int64_t>(std::filesystem::file_size(dir / "sample.idx"));
  std::vector<dict::IndexingProgress> reports;
  dict::OpenContext context;
  context.progress = [&](dict::IndexingProgress p) { reports.push_back(p); };
  EXPECT_EQ(StarDictDictionary::open(ifo, context)->headwordCount(), words.size());
  // An assertion and not an expectation, because back() below is undefined on an empty vector.
  ASSERT_FALSE(reports.empty());
  for (const auto& report : reports) {
    EXPECT_EQ(report.total, indexSize);
    EXPECT_GT(report.processed, 0);
    EXPECT_LE(report.processed, indexSize);
  }
  EXPECT_EQ(reports.back().processed, indexSize);  // the opening ends with a complete report
}

TEST(StarDictOpening, CancellationStopsTheOpening) {
  testing::TempDir dir;
  const auto ifo = testing::makeStarDictSample(dir.path(), kWords);
  std::stop_source stop;
  // The stop is requested before the opening begins, so the outcome does not hang on timing or on
  // the size of the sample.
  stop.request_stop();
  dict::OpenContext context;
  context.stop = stop.get_token();
  EXPECT_THROW(StarDictDictionary::open(ifo, context), base::OperationCancelled);
}

}  // namespace
}  // namespace tarnwick::stardict
