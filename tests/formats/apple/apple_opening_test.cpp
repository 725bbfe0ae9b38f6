// The opening contract of the Apple bundle reader: the sample maker, bundle members that are
// FIFOs refused at once, errors on base::Error, cancellation, and the section cache on the
// context's block store.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>

#include "apple_bundle_writer.h"
#include "apple_sample.h"
#include "codec/block_cache.h"
#include "fifo_check.h"
#include "files.h"
#include "formats/apple/apple_dictionary.h"
#include "temp_dir.h"

namespace tarnwick::apple {
namespace {

namespace fs = std::filesystem;
const std::vector<std::string> kWords = {"house", "Straße", "日本語", "café"};

TEST(AppleOpening, TheSampleOpensWithItsHeadwords) {
  testing::TempDir dir;
  const auto d = AppleDictionary::open(testing::makeAppleSample(dir.path(), kWords));
  EXPECT_EQ(d->title(), "Sample Apple");
  EXPECT_EQ(d->headwordCount(), kWords.size());
  for (const auto& word : kWords) {
    const auto found = d->lookupExact(word);
    ASSERT_EQ(found.size(), 1u) << word;
    EXPECT_EQ(found[0].headwords, std::vector<std::string>{word});
    EXPECT_EQ(found[0].sourceFormat, dict::DictionaryFormat::appleDictionary);
    EXPECT_EQ(found[0].sourceTitle, "Sample Apple");
    EXPECT_NE(found[0].markup.plainText().find("article of " + word), std::string::npos) << word;
  }
  EXPECT_TRUE(d->prefixMatching("", 5).empty());
  EXPECT_EQ(d->prefixMatching("CA", 5), std::vector<std::string>{"cafe"});
  std::size_t visited = 0;
  d->forEachIndexEntry([&](dict::IndexableEntry&& entry) {
    EXPECT_EQ(entry.headwords, std::vector<std::string>{kWords[visited]});
    ++visited;
  });
  EXPECT_EQ(visited, kWords.size());
}

TEST(AppleOpening, BundleMembersThatAreFifosAreRefusedAtOnce) {
  using Kind = AppleDictionaryError::Kind;
  {
    testing::TempDir dir;
    const fs::path bundle = testing::makeAppleSample(dir.path(), kWords);
    testing::makeFifo(bundle / "Contents/Resources/Body.data");
    testing::expectErrorOf<AppleDictionaryError>(
        testing::openPromptly([&] { AppleDictionary::open(bundle); }), [&](const AppleDictionaryError& e) {
          EXPECT_EQ(e.kind(), Kind::fileNotReadable);
          EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
          EXPECT_EQ(e.url(), bundle / "Contents/Resources/Body.data");
          EXPECT_TRUE(e.cause());
        });
  }
  {
    testing::TempDir dir;
    const fs::path bundle = testing::makeAppleSample(dir.path(), kWords);
    testing::makeFifo(bundle / "Contents/Info.plist");
    testing::expectErrorOf<AppleDictionaryError>(
        testing::openPromptly([&] { AppleDictionary::open(bundle); }),
        [&](const AppleDictionaryError& e) { EXPECT_EQ(e.kind(), Kind::notAppleDictionary); });
  }
  {
    // Without a readable keyword index the reader scans Body.data, as for a missing one.
    testing::TempDir dir;
    const fs::path bundle = testing::makeAppleSample(dir.path(), kWords);
    testing::makeFifo(bundle / "Contents/Resources/KeyText.data");
    std::shared_ptr<const AppleDictionary> d;
    EXPECT_FALSE(testing::openPromptly([&] { d = AppleDictionary::open(bundle); }));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->usesKeywordIndex());
    EXPECT_EQ(d->lookupExact("house").size(), 1u);
  }
}

TEST(AppleOpening, ErrorsAndCancellation) {
  testing::TempDir dir;
  try {
    AppleDictionary::open(dir / "Missing.dictionary");
    ADD_FAILURE();
  } catch (const AppleDictionaryError& e) {
    EXPECT_EQ(e.kind(), AppleDictionaryError::Kind::notAppleDictionary);
    EXPECT_EQ(e.category(), base::ErrorCategory::notFound);
    EXPECT_TRUE(e.cause());
  }
  const fs::path bundle = testing::makeAppleSample(dir.path(), kWords);
  std::stop_source stop;
  stop.request_stop();
  dict::OpenContext context;
  context.stop = stop.get_token();
  EXPECT_THROW(AppleDictionary::open(bundle, context), base::OperationCancelled);
}

// A bundle scanned without a keyword index whose only section inflates to 40 MiB from a few
// kilobytes used to open with that entry held; the section is a decompression bomb, so the
// bundle holds no entries now and says why.
TEST(AppleOpening, ABundleOfBombSectionsSaysWhyItHoldsNoEntries) {
  testing::TempDir dir;
  testing::apple::BundleOptions options;
  options.keywordIndex = false;
  const fs::path bundle = testing::apple::writeBundle(
      dir.path(), "Bomb", {testing::apple::WriterEntry{{}, "bomb", std::string(40u << 20, 'a')}}, options);
  try {
    AppleDictionary::open(bundle);
    ADD_FAILURE() << "opened";
  } catch (const AppleDictionaryError& e) {
    EXPECT_EQ(e.kind(), AppleDictionaryError::Kind::noEntries);
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    EXPECT_NE(std::string(e.what()).find("a decompression bomb"), std::string::npos) << e.what();
  }
}

// Inflated sections are kept in the block store the opening context names, and leave it with the
// dictionary.
TEST(AppleOpening, TheSectionCacheLivesInTheContextsStore) {
  testing::TempDir dir;
  codec::BlockStore store(4 << 20);
  dict::OpenContext context;
  context.blocks = &store;
  {
    const auto d = AppleDictionary::open(testing::makeAppleSample(dir.path(), kWords), context);
    EXPECT_EQ(store.count(), 0);
    ASSERT_EQ(d->lookupExact("house").size(), 1u);
    EXPECT_EQ(store.count(), 1);  // all four entries share one section
    ASSERT_EQ(d->lookupExact("cafe").size(), 1u);
    EXPECT_EQ(store.count(), 1);
    EXPECT_GT(store.bytes(), 0);
  }
  EXPECT_EQ(store.count(), 0);
}

}  // namespace
}  // namespace tarnwick::apple
