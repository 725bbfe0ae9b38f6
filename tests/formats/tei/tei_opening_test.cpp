// The opening contract of the TEI reader: the sample maker, FIFOs refused at once, errors on
// base::Error with their cause, cancellation, the body index one entry at a time.
#include <gtest/gtest.h>

#include <stop_token>

#include "fifo_check.h"
#include "files.h"
#include "formats/tei/tei_dictionary.h"
#include "formats/tei/tei_error.h"
#include "tei_sample.h"
#include "temp_dir.h"

namespace tarnwick::tei {
namespace {

const std::vector<std::string> kWords = {"house", "Straße", "日本語", "café"};

TEST(TeiOpening, TheSampleOpensWithItsHeadwords) {
  testing::TempDir dir;
  const auto d = TeiDictionary::open(testing::makeTeiSample(dir.path(), kWords));
  EXPECT_EQ(d->title(), "Sample TEI");
  EXPECT_EQ(d->languagePair(), (dict::LanguagePair{"eng", "deu"}));
  EXPECT_EQ(d->headwordCount(), kWords.size());
  // Lookups use the original spelling, and the entry must return it unchanged, although the
  // reader's own key list is folded.
  for (const auto& word : kWords) {
    const auto found = d->lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].headwords, std::vector<std::string>{word});
    EXPECT_EQ(found[0].sourceFormat, dict::DictionaryFormat::tei);
    EXPECT_EQ(found[0].sourceTitle, "Sample TEI");
    EXPECT_NE(found[0].markup.plainText().find("article of " + word), std::string::npos) << word;
  }
  std::vector<std::string> streamed;
  // The views are copied into strings, so the comparison does not depend on how long the memory
  // behind them lives. The stream must give the same keys in the same order as the list.
  d->forEachHeadword([&](std::string_view w) { streamed.emplace_back(w); });
  EXPECT_EQ(streamed, d->allHeadwords());
}

TEST(TeiOpening, FifosAreRefusedAtOnce) {
  testing::TempDir dir;
  for (const char* name : {"x.tei", "x.tei.gz"}) {
    testing::makeFifo(dir / name);
    // An ordinary open of a FIFO for reading waits until a writer appears, and none does here, so
    // the reader has to refuse it without waiting.
    testing::expectErrorOf<TeiError>(testing::openPromptly([&] { TeiDictionary::open(dir / name); }),
                                     [&](const TeiError& e) {
                                       EXPECT_EQ(e, TeiError::fileNotReadable(dir / name));
                                       EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
                                       EXPECT_EQ(e.path(), dir / name);
                                       EXPECT_TRUE(e.cause());
                                     });
  }
}

TEST(TeiOpening, ErrorsAndCancellation) {
  testing::TempDir dir;
  // The markup is TEI but holds no entry, and that alone makes it count as not this format.
  testing::writeText(dir / "plain.tei", "<TEI><text><body>nothing</body></text></TEI>");
  try {
    TeiDictionary::open(dir / "plain.tei");
    ADD_FAILURE();
  } catch (const TeiError& e) {
    EXPECT_EQ(e, TeiError::notTei(dir / "plain.tei"));
    EXPECT_EQ(e.category(), base::ErrorCategory::notThisFormat);
  }
  // The ten-byte gzip header is complete and just one byte of compressed data follows, so the
  // damage shows while unpacking and not while recognising the file.
  testing::writeBytes(dir / "cut.tei.gz", {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0, 3, 0x01});
  try {
    TeiDictionary::open(dir / "cut.tei.gz");
    ADD_FAILURE();
  } catch (const TeiError& e) {
    EXPECT_EQ(e.kind(), TeiError::Kind::fileNotReadable);
    // The kind is the one a FIFO gives, but the category is malformed and not unreadable: callers
    // need the category to tell damaged content from a file that cannot be read.
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    EXPECT_TRUE(e.cause());
  }
  const auto sample = testing::makeTeiSample(dir.path(), kWords);
  std::stop_source stop;
  // Stopping before the opening keeps the result free of timing, since four words would be read
  // too quickly to interrupt.
  stop.request_stop();
  dict::OpenContext context;
  context.stop = stop.get_token();
  EXPECT_THROW(TeiDictionary::open(sample, context), base::OperationCancelled);
}

TEST(TeiOpening, TheBodyIndexStreamsAndStops) {
  testing::TempDir dir;
  // The document has no title, so the title falls back to the file name without its extension.
  // That name has no hyphen, so there is no language pair either.
  testing::writeText(dir / "dictionary.tei", "<TEI><text><body><entry><orth>Haus</orth><def>house</def></entry>"
                                              "</body></text></TEI>");
  const auto tei = TeiDictionary::open(dir / "dictionary.tei");
  EXPECT_EQ(tei->title(), "dictionary");
  EXPECT_FALSE(tei->languagePair());
  EXPECT_FALSE(tei->indexCSS());
  const auto items = tei->indexEntries();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].headwords, std::vector<std::string>{"Haus"});
  EXPECT_EQ(items[0].body, "<orth>Haus</orth><def>house</def>");
  EXPECT_EQ(tei->indexSourceURL(), dir / "dictionary.tei");
  // The prefix is folded like the keys, so "HA" finds "haus"; the answer is the key and not the
  // spelling "Haus" of the entry.
  EXPECT_EQ(tei->prefixMatching("HA", 3), std::vector<std::string>{"haus"});
  EXPECT_TRUE(tei->prefixMatching("", 3).empty());
  std::stop_source stop;
  stop.request_stop();
  // The dictionary was opened without a stop token; this one belongs to the walk over the entries
  // alone. The callback receives each entry as an rvalue, so a caller may move the text out of it.
  EXPECT_THROW(tei->forEachIndexEntry([](dict::IndexableEntry&&) {}, stop.get_token()), base::OperationCancelled);
}

}  // namespace
}  // namespace tarnwick::tei
