// The opening contract on ZIM archives: open(path, context) refuses a FIFO at once, stops when
// asked, reports the entries read, caches clusters on the context's block store, follows the one
// prefix rule (whole characters; an empty folded word finds nothing) and streams its headwords.
// Cancellation and progress are checked for every format in tests/formats/every_format.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stop_token>
#include <string>
#include <vector>

#include "codec/block_cache.h"
#include "dict/open_context.h"
#include "formats/zim/zim_dictionary.h"
#include "zim_sample.h"
#include "temp_dir.h"

namespace tarnwick::zim {
namespace {

using testing::TempDir;

TEST(ZimOpenContract, AFifoIsRefusedAtOnce) {
  TempDir dir;
  const auto fifo = dir / "x.zim";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    ZimDictionary::open(fifo);
    FAIL() << "a FIFO opened";
  } catch (const ZimError& e) {
    EXPECT_EQ(e.kind(), ZimError::Kind::fileNotReadable);
    EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
    EXPECT_EQ(e.path(), fifo);
    EXPECT_TRUE(e.cause());
  }
}

TEST(ZimOpenContract, ErrorsAreBaseErrorsWithCategories) {
  TempDir dir;
  try {
    ZimDictionary::open(dir / "missing.zim");
    FAIL();
  } catch (const base::Error& e) {
    EXPECT_EQ(e.category(), base::ErrorCategory::notFound);
  }
  const auto path = testing::makeZimSample(dir.path(), {"one", "two"});
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  try {
    ZimDictionary::open(path);
    FAIL();
  } catch (const base::Error& e) {
    EXPECT_NE(dynamic_cast<const ZimError*>(&e), nullptr);
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    EXPECT_EQ(e.path(), path);
  }
}

TEST(ZimOpenContract, OnePrefixRuleAndEmptyFoldedWords) {
  TempDir dir;
  // "\u0301" alone folds to nothing; "क" is not a whole-character prefix of "कि".
  const auto path = testing::makeZimSample(
      dir.path(), {"Apfel", "apple", "\xE0\xA4\x95", "\xE0\xA4\x95\xE0\xA4\xBF", "\xCC\x81", "zebra"});
  const auto dict = ZimDictionary::open(path);
  EXPECT_EQ(dict->prefixMatching("ap", 10), (std::vector<std::string>{"apfel", "apple"}));
  EXPECT_EQ(dict->prefixMatching("\xE0\xA4\x95", 10), (std::vector<std::string>{"\xE0\xA4\x95"}));
  EXPECT_EQ(dict->prefixMatching("ap", 0), std::vector<std::string>{});
  for (const char* empty : {"", "\xCC\x81", "\xCC\x81\xCC\x81"}) {
    EXPECT_TRUE(dict->lookupExact(empty).empty()) << empty;
    EXPECT_TRUE(dict->prefixMatching(empty, 10).empty()) << empty;
  }
  EXPECT_EQ(dict->headwordCount(), 5u);  // a title and URL that fold to "" give no key
  std::vector<std::string> streamed;
  dict->forEachHeadword([&](std::string_view w) { streamed.emplace_back(w); });
  EXPECT_EQ(streamed, dict->allHeadwords());
}

TEST(ZimOpenContract, ArticlesAreCachedOnTheContextStore) {
  TempDir dir;
  const auto path = testing::makeZimSample(dir.path(), {"one", "two", "three"});
  codec::BlockStore store(1 << 20);
  dict::OpenContext context;
  context.blocks = &store;
  auto dict = ZimDictionary::open(path, context);
  ASSERT_EQ(dict->lookupExact("two").size(), 1u);
  EXPECT_EQ(dict->lookupExact("two").at(0).markup, dict::EntryMarkup::html("article of two"));
  EXPECT_EQ(store.count(), 1);
  EXPECT_GT(store.bytes(), 0);
  dict.reset();
  EXPECT_EQ(store.count(), 0);
}

TEST(ZimOpenContract, HeadwordsStreamAndStop) {
  TempDir dir;
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) words.push_back("w" + std::to_string(10000 + i));
  const auto dict = ZimDictionary::open(testing::makeZimSample(dir.path(), words));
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
}  // namespace tarnwick::zim
