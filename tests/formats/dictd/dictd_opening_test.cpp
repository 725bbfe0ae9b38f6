// The opening contract of the dictd reader: the sample maker, FIFOs refused at once, errors on
// base::Error with their cause, cancellation, and unavailable articles kept unavailable.
#include <gtest/gtest.h>

#include <stop_token>

#include "dictd_sample.h"
#include "fifo_check.h"
#include "files.h"
#include "formats/dictd/dictd_dictionary.h"
#include "temp_dir.h"

namespace tarnwick::dictd {
namespace {

// Opens small dictd dictionaries written into a fresh temporary directory and checks what the
// reader returns or throws. The well-formed cases build their files through makeDictdSample; the
// failing ones write index lines by hand, so that just one thing is wrong at a time. Failures are
// checked by kind, category and path, since one kind can come with different categories. The
// non-ASCII words below make byte lengths differ from character counts, which the offsets in the
// index must survive.
const std::vector<std::string> kWords = {"house", "Straße", "日本語", "café"};

TEST(DictdOpening, TheSampleOpensWithItsHeadwords) {
  testing::TempDir dir;
  const auto d = DictdDictionary::open(testing::makeDictdSample(dir.path(), kWords));
  EXPECT_EQ(d->headwordCount(), kWords.size());
  EXPECT_EQ(d->allHeadwords(), kWords);
  for (const auto& word : kWords) {
    const auto found = d->lookupExact(word);
    // Exactly one hit also shows that no two of the sample words match each other's lookup.
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].headwords, std::vector<std::string>{word});
    EXPECT_EQ(found[0].sourceFormat, dict::DictionaryFormat::dictd);
    EXPECT_EQ(found[0].sourceTitle, d->title());
    EXPECT_NE(found[0].markup.plainText().find("article of " + word), std::string::npos) << word;
  }
  std::vector<std::string> streamed;
  d->forEachHeadword([&](std::string_view w) { streamed.emplace_back(w); });
  EXPECT_EQ(streamed, kWords);
}

TEST(DictdOpening, FifosAreRefusedAtOnce) {
  testing::TempDir dir;
  testing::makeFifo(dir / "x.index");
  testing::expectErrorOf<DictdError>(testing::openPromptly([&] { DictdDictionary::open(dir / "x.index"); }),
                                     [&](const DictdError& e) {
                                       EXPECT_EQ(e.kind(), DictdError::Kind::fileNotReadable);
                                       EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
                                       EXPECT_EQ(e.path(), dir / "x.index");
                                       EXPECT_TRUE(e.cause());
                                     });

  // A well-formed line (offset A = 0, length E = 4) gets the opening past the index, so the FIFO
  // at y.dict is what stops it.
  testing::writeText(dir / "y.index", "word\tA\tE\n");
  testing::makeFifo(dir / "y.dict");
  testing::expectErrorOf<DictdError>(testing::openPromptly([&] { DictdDictionary::open(dir / "y.index"); }),
                                     [&](const DictdError& e) {
                                       EXPECT_EQ(e.kind(), DictdError::Kind::missingDataFile);
                                       EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
                                       // The path reported for the data file is the index path
                                       // without its extension, not y.dict.
                                       EXPECT_EQ(e.path(), dir / "y");
                                       EXPECT_TRUE(e.cause());
                                     });
}

TEST(DictdOpening, ErrorsCarryTheirCategory) {
  testing::TempDir dir;
  try {
    DictdDictionary::open(dir / "missing.index");
    ADD_FAILURE();
  } catch (const base::Error& e) {
    EXPECT_EQ(e.category(), base::ErrorCategory::notFound);
  }
  // Without tabs the line yields no entry, so the file counts as an empty index and is reported as
  // not of this format.
  testing::writeText(dir / "bad.index", "no tabs here\n");
  try {
    DictdDictionary::open(dir / "bad.index");
    ADD_FAILURE();
  } catch (const DictdError& e) {
    EXPECT_EQ(e.kind(), DictdError::Kind::emptyIndex);
    EXPECT_EQ(e.category(), base::ErrorCategory::notThisFormat);
  }
  testing::writeText(dir / "lone.index", "word\tA\tE\n");
  try {
    DictdDictionary::open(dir / "lone.index");
    ADD_FAILURE();
  } catch (const DictdError& e) {
    EXPECT_EQ(e, DictdError::missingDataFile(dir / "lone"));
    // The same kind as for the FIFO data file above, but nothing exists here, so the category is
    // notFound instead of unreadable.
    EXPECT_EQ(e.category(), base::ErrorCategory::notFound);
  }
}

TEST(DictdOpening, CancellationStopsTheOpening) {
  testing::TempDir dir;
  const auto index = testing::makeDictdSample(dir.path(), kWords);
  std::stop_source stop;
  // Stopping before the call keeps the test free of timing; the sample itself is valid, so
  // cancellation alone can end the opening.
  stop.request_stop();
  dict::OpenContext context;
  context.stop = stop.get_token();
  EXPECT_THROW(DictdDictionary::open(index, context), base::OperationCancelled);
}

// A damaged article stays unavailable markup (no HTML notice in its place); every entry carries
// the format, the title and no identifier.
TEST(DictdOpening, UnavailableArticlesStayUnavailable) {
  testing::TempDir dir;
  // "good" covers bytes 0 to 3 of the five-byte data file. ZZZ is 25*4096 + 25*64 + 25 = 104025,
  // far past its end, yet the opening must still succeed.
  testing::writeText(dir / "tiny.index", "good\tA\tE\nbroken\tZZZ\tE\n");
  testing::writeText(dir / "tiny.dict", "good\n");
  const auto d = DictdDictionary::open(dir / "tiny.index");
  EXPECT_EQ(d->title(), "tiny");
  EXPECT_FALSE(d->languagePair());
  EXPECT_FALSE(d->embeddedIconData());
  EXPECT_FALSE(d->isIndexBacked());
  // Upper case on purpose: the lookup folds case, and the damaged entry is still found by its
  // headword.
  const auto broken = d->lookupExact("BROKEN");
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].markup, dict::EntryMarkup::unavailable("out-of-range article"));
  EXPECT_EQ(broken[0].sourceFormat, dict::DictionaryFormat::dictd);
  EXPECT_EQ(broken[0].sourceTitle, "tiny");
  EXPECT_FALSE(broken[0].sourceID);
  // Counts from the index path without an opened dictionary, and includes the entry whose article
  // is out of range.
  EXPECT_EQ(DictdDictionary::headwordCount(dir / "tiny.index"), 2);
  EXPECT_TRUE(d->lookupExact("absent").empty());
  EXPECT_TRUE(d->lookupExact("\u0301").empty());  // folds to "": finds nothing
}

}  // namespace
}  // namespace tarnwick::dictd
