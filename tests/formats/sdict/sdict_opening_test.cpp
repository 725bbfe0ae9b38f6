// The opening contract of the Sdict reader: the sample maker, FIFOs refused at once, errors on
// base::Error with their cause, cancellation, and the article cache on the context's block store.
#include <gtest/gtest.h>

#include <stop_token>

#include "codec/block_cache.h"
#include "fifo_check.h"
#include "files.h"
#include "formats/sdict/sdict_dictionary.h"
#include "formats/sdict/sdict_error.h"
#include "sdict_sample.h"
#include "temp_dir.h"

namespace tarnwick::sdict {
namespace {

// Three of the four hold characters outside ASCII, so look-ups and stored spellings are tested on
// multi-byte UTF-8 too.
const std::vector<std::string> kWords = {"house", "Straße", "日本語", "café"};

TEST(SdictOpening, TheSampleOpensWithItsHeadwords) {
  testing::TempDir dir;
  const auto d = SdictDictionary::open(testing::makeSdictSample(dir.path(), kWords));
  EXPECT_EQ(d->title(), "Sample Sdict");
  EXPECT_EQ(d->headwordCount(), kWords.size());
  EXPECT_EQ(d->allHeadwords(), kWords);
  for (const auto& word : kWords) {
    const auto found = d->lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].sourceFormat, dict::DictionaryFormat::sdict);
    // The sample maker gives each word the article "article of " and the word, so a mixed-up
    // record shows at once.
    EXPECT_EQ(found[0].markup, dict::EntryMarkup::html("article of " + word));
  }
}

TEST(SdictOpening, FifosAreRefusedAtOnce) {
  testing::TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. That is
  // why the call runs inside openPromptly.
  testing::makeFifo(dir / "x.dct");
  testing::expectErrorOf<SdictError>(testing::openPromptly([&] { SdictDictionary::open(dir / "x.dct"); }),
                                     [&](const SdictError& e) {
                                       EXPECT_EQ(e, SdictError::fileNotReadable(dir / "x.dct"));
                                       EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
                                       EXPECT_EQ(e.path(), dir / "x.dct");
                                       // The error must also carry the underlying failure, not
                                       // just its own kind and path.
                                       EXPECT_TRUE(e.cause());
                                     });
}

TEST(SdictOpening, ErrorsCarryTheirCategory) {
  testing::TempDir dir;
  // 64 bytes are more than the 43 of an Sdict header, so the wrong signature causes the refusal,
  // not the length.
  testing::writeText(dir / "words.dct", std::string(64, 'x'));
  try {
    SdictDictionary::open(dir / "words.dct");
    ADD_FAILURE();
  } catch (const SdictError& e) {
    EXPECT_EQ(e, SdictError::notSdict(dir / "words.dct"));
    EXPECT_EQ(e.category(), base::ErrorCategory::notThisFormat);
  }
  try {
    // A directory exists but cannot be read as a file, so it counts as unreadable rather than as
    // another format.
    SdictDictionary::open(dir.path());
    ADD_FAILURE();
  } catch (const SdictError& e) {
    EXPECT_EQ(e.kind(), SdictError::Kind::fileNotReadable);
    EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
  }
  const auto sample = testing::makeSdictSample(dir.path(), kWords);
  std::stop_source stop;
  // Stopped before the opening begins, on a valid sample, so the token alone can end it. The
  // result is OperationCancelled, which must not come out wrapped as an SdictError.
  stop.request_stop();
  dict::OpenContext context;
  context.stop = stop.get_token();
  EXPECT_THROW(SdictDictionary::open(sample, context), base::OperationCancelled);
}

// The opening reports the index records read against the word count.
TEST(SdictOpening, ReportsProgressAgainstTheWordCount) {
  testing::TempDir dir;
  std::vector<std::string> words;
  for (int i = 0; i < 10000; ++i) words.push_back("w" + std::to_string(i));
  std::vector<dict::IndexingProgress> reports;
  dict::OpenContext context;
  context.progress = [&](dict::IndexingProgress p) { reports.push_back(p); };
  const auto d = SdictDictionary::open(testing::makeSdictSample(dir.path(), words), context);
  EXPECT_EQ(d->headwordCount(), words.size());
  ASSERT_FALSE(reports.empty());
  // Each report must name the full count and go beyond the one before, so repeated values fail.
  // The last report need not reach 10,000.
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].total, 10000);
    EXPECT_LE(reports[i].processed, 10000);
    if (i > 0) {
      EXPECT_GT(reports[i].processed, reports[i - 1].processed);
    }
  }
}

// Converted articles are kept in the block store the opening context names, and leave it with
// the dictionary.
TEST(SdictOpening, TheArticleCacheLivesInTheContextsStore) {
  testing::TempDir dir;
  // Declared outside the inner block so that it outlives the dictionary, which still has to take
  // its articles out of it when destroyed.
  codec::BlockStore store(1 << 20);
  dict::OpenContext context;
  context.blocks = &store;
  {
    const auto d = SdictDictionary::open(testing::makeSdictSample(dir.path(), kWords), context);
    // Opening converts no article; the store fills only as look-ups ask for them.
    EXPECT_EQ(store.count(), 0);
    ASSERT_EQ(d->lookupExact("house").size(), 1u);
    // Found without its accent through folding, yet the cached article keeps the stored "café".
    ASSERT_EQ(d->lookupExact("cafe").size(), 1u);
    EXPECT_EQ(store.count(), 2);
    // The store counts the bytes of the converted text: 11 for "article of " plus 5 for "house",
    // and 11 plus 5 for "café", whose last letter takes two bytes, 32 in all.
    EXPECT_EQ(store.bytes(), static_cast<std::int64_t>(std::string("article of house").size() +
                                                         std::string("article of café").size()));
    ASSERT_EQ(d->lookupExact("HOUSE").size(), 1u);  // a hit: nothing new
    EXPECT_EQ(store.count(), 2);
  }
  EXPECT_EQ(store.count(), 0);
}

}  // namespace
}  // namespace tarnwick::sdict
