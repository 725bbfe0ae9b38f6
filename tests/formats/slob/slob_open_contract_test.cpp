// The opening contract on Slob files: open(path, context) refuses a FIFO at once, stops when
// asked, reports the refs folded, caches bins on the context's block store, follows the one
// prefix rule (whole characters; an empty folded word finds nothing) and streams its headwords.
// Cancellation and progress are checked for every format in tests/formats/every_format.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stop_token>
#include <string>
#include <vector>

#include "codec/block_cache.h"
#include "dict/open_context.h"
#include "formats/slob/slob_dictionary.h"
#include "slob_sample.h"
#include "temp_dir.h"

namespace tarnwick::slob {
namespace {

using testing::TempDir;

TEST(SlobOpenContract, AFifoIsRefusedAtOnce) {
  TempDir dir;
  const auto fifo = dir / "x.slob";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    SlobDictionary::open(fifo);
    FAIL() << "a FIFO opened";
  } catch (const SlobError& e) {
    EXPECT_EQ(e.kind(), SlobError::Kind::fileNotReadable);
    EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
    EXPECT_EQ(e.path(), fifo);
    EXPECT_TRUE(e.cause());
  }
}

TEST(SlobOpenContract, ErrorsAreBaseErrorsWithCategories) {
  TempDir dir;
  try {
    SlobDictionary::open(dir / "missing.slob");
    FAIL();
  } catch (const base::Error& e) {
    EXPECT_EQ(e.category(), base::ErrorCategory::notFound);
  }
  const auto path = testing::makeSlobSample(dir.path(), {"one", "two"});
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 10);
  try {
    SlobDictionary::open(path);
    FAIL();
  } catch (const base::Error& e) {
    EXPECT_NE(dynamic_cast<const SlobError*>(&e), nullptr);
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    EXPECT_EQ(e.path(), path);
  }
}

TEST(SlobOpenContract, OnePrefixRuleAndEmptyFoldedWords) {
  TempDir dir;
  // "\u0301" alone folds to nothing; "क" is not a whole-character prefix of "कि".
  const auto path = testing::makeSlobSample(
      dir.path(), {"Apfel", "apple", "\xE0\xA4\x95", "\xE0\xA4\x95\xE0\xA4\xBF", "\xCC\x81", "zebra"});
  const auto dict = SlobDictionary::open(path);
  EXPECT_EQ(dict->prefixMatching("ap", 10), (std::vector<std::string>{"apfel", "apple"}));
  EXPECT_EQ(dict->prefixMatching("\xE0\xA4\x95", 10), (std::vector<std::string>{"\xE0\xA4\x95"}));
  EXPECT_EQ(dict->prefixMatching("ap", 0), std::vector<std::string>{});
  for (const char* empty : {"", "\xCC\x81", "\xCC\x81\xCC\x81"}) {
    EXPECT_TRUE(dict->lookupExact(empty).empty()) << empty;
    EXPECT_TRUE(dict->prefixMatching(empty, 10).empty()) << empty;
  }
  EXPECT_EQ(dict->headwordCount(), 6u);  // the key that folds to "" is kept (a resource may have it)
  std::vector<std::string> streamed;
  dict->forEachHeadword([&](std::string_view w) { streamed.emplace_back(w); });
  EXPECT_EQ(streamed, dict->allHeadwords());
}

TEST(SlobOpenContract, ArticlesAreCachedOnTheContextStore) {
  TempDir dir;
  const auto path = testing::makeSlobSample(dir.path(), {"one", "two", "three"});
  codec::BlockStore store(1 << 20);
  dict::OpenContext context;
  context.blocks = &store;
  auto dict = SlobDictionary::open(path, context);
  ASSERT_EQ(dict->lookupExact("two").size(), 1u);
  EXPECT_EQ(dict->lookupExact("two").at(0).markup, dict::EntryMarkup::html("article of two"));
  EXPECT_EQ(store.count(), 1);
  EXPECT_GT(store.bytes(), 0);
  dict.reset();
  EXPECT_EQ(store.count(), 0);
}

TEST(SlobOpenContract, HeadwordsStreamAndStop) {
  TempDir dir;
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) words.push_back("w" + std::to_string(10000 + i));
  const auto dict = SlobDictionary::open(testing::makeSlobSample(dir.path(), words));
  std::vector<std::string> seen;
  dict->forEachHeadword([&](std::string_view w) { seen.emplace_back(w); });
  EXPECT_EQ(seen, words);

  std::stop_source stop;
  std::size_t before = 0;
  EXPECT_THROW(dict->forEachHeadword(
                   [&](std::string_view) {
                     if (++before == 500) stop.request_stop();
                   },
                   stop.get_token()),
               base::OperationCancelled);
  EXPECT_LT(before, 2000u);
}

}  // namespace
}  // namespace tarnwick::slob
