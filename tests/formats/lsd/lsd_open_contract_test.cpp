// The opening contract on LSD files: open(path, context) refuses a FIFO at once, stops when asked,
// reports the index pages, caches articles on the context's block store, follows the one prefix
// rule (whole characters; an empty folded word finds nothing) and streams its index entries.
// Cancellation and progress are checked for every format in tests/formats/every_format.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stop_token>
#include <string>
#include <vector>

#include "codec/block_cache.h"
#include "dict/open_context.h"
#include "formats/lsd/lsd_dictionary.h"
#include "lsd_sample.h"
#include "temp_dir.h"

namespace tarnwick::lsd {
namespace {

using testing::TempDir;

TEST(LSDOpenContract, AFifoIsRefusedAtOnce) {
  TempDir dir;
  const auto fifo = dir / "x.lsd";
  // Nothing opens the other end of the FIFO, so an open that waited for a writer would hang the
  // test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    LSDDictionary::open(fifo);
    FAIL() << "a FIFO opened";
  } catch (const LSDError& e) {
    EXPECT_EQ(e.kind(), LSDError::Kind::fileNotReadable);
    EXPECT_EQ(e.category(), base::ErrorCategory::unreadable);
    EXPECT_EQ(e.path(), fifo);
    EXPECT_TRUE(e.cause());
  }
}

TEST(LSDOpenContract, ErrorsAreBaseErrorsWithCategories) {
  TempDir dir;
  try {
    LSDDictionary::open(dir / "missing.lsd");
    FAIL();
  } catch (const base::Error& e) {
    EXPECT_EQ(e.category(), base::ErrorCategory::notFound);
  }
  const auto path = testing::makeLsdSample(dir.path(), {"one", "two"});
  // The first 60 bytes stay as written, so the file exists and can be read but its contents end
  // too early. That has to be reported as malformed, not as notFound or unreadable.
  std::filesystem::resize_file(path, 60);
  try {
    LSDDictionary::open(path);
    FAIL();
  } catch (const base::Error& e) {
    EXPECT_NE(dynamic_cast<const LSDError*>(&e), nullptr);
    EXPECT_EQ(e.category(), base::ErrorCategory::malformed);
    EXPECT_EQ(e.path(), path);
  }
}

TEST(LSDOpenContract, OnePrefixRuleAndEmptyFoldedWords) {
  TempDir dir;
  // "\u0301" alone folds to nothing; "क" is not a whole-character prefix of "कि".
  const auto path = testing::makeLsdSample(
      dir.path(), {"Apfel", "apple", "\xE0\xA4\x95", "\xE0\xA4\x95\xE0\xA4\xBF", "\xCC\x81", "zebra"});
  const auto dict = LSDDictionary::open(path);
  // Results come back folded, so the heading "Apfel" is returned as "apfel".
  EXPECT_EQ(dict->prefixMatching("ap", 10), (std::vector<std::string>{"apfel", "apple"}));
  EXPECT_EQ(dict->prefixMatching("\xE0\xA4\x95", 10), (std::vector<std::string>{"\xE0\xA4\x95"}));
  EXPECT_EQ(dict->prefixMatching("ap", 0), std::vector<std::string>{});
  for (const char* empty : {"", "\xCC\x81", "\xCC\x81\xCC\x81"}) {
    EXPECT_TRUE(dict->lookupExact(empty).empty()) << empty;
    EXPECT_TRUE(dict->prefixMatching(empty, 10).empty()) << empty;
  }
  // Six headings were written; the lone combining accent folds to nothing and is not counted.
  EXPECT_EQ(dict->headwordCount(), 5u);
  std::vector<std::string> streamed;
  dict->forEachHeadword([&](std::string_view w) { streamed.emplace_back(w); });
  EXPECT_EQ(streamed, dict->allHeadwords());
}

TEST(LSDOpenContract, ArticlesAreCachedOnTheContextStore) {
  TempDir dir;
  const auto path = testing::makeLsdSample(dir.path(), {"one", "two", "three"});
  // The context holds a plain pointer to the store, so the store is declared before the dictionary
  // and outlives it.
  codec::BlockStore store(1 << 20);
  dict::OpenContext context;
  context.blocks = &store;
  auto dict = LSDDictionary::open(path, context);
  ASSERT_EQ(dict->lookupExact("two").size(), 1u);
  EXPECT_EQ(dict->lookupExact("two").at(0).markup, dict::EntryMarkup::rawText("article of two"));
  // Both lookups of the same word leave a single block in the store.
  EXPECT_EQ(store.count(), 1);
  EXPECT_GT(store.bytes(), 0);
  // Destroying the dictionary must take its blocks out of the shared store, which itself lives on.
  dict.reset();
  EXPECT_EQ(store.count(), 0);
}

TEST(LSDOpenContract, IndexEntriesStreamAndStop) {
  TempDir dir;
  std::vector<std::string> words;
  // Numbers from 10000 to 11999 have the same digit count, so the words are distinct and already
  // in byte order.
  for (int i = 0; i < 2000; ++i) words.push_back("w" + std::to_string(10000 + i));
  const auto dict = LSDDictionary::open(testing::makeLsdSample(dir.path(), words));
  std::size_t seen = 0;
  dict->forEachIndexEntry([&](dict::IndexableEntry&& entry) {
    // A failed ASSERT leaves just the lambda, before seen is increased, so the count below would
    // fail too.
    ASSERT_EQ(entry.headwords.size(), 1u);
    EXPECT_EQ(entry.body, "article of " + entry.headwords[0]);
    ++seen;
  });
  EXPECT_EQ(seen, words.size());

  std::stop_source stop;
  std::size_t before = 0;
  EXPECT_THROW(dict->forEachIndexEntry(
                   [&](dict::IndexableEntry&&) {
                     // The stop is requested from inside the callback, in the middle of the
                     // stream. Entries already under way may still arrive, so the bound below
                     // allows up to 499 more before the exception.
                     if (++before == 500) stop.request_stop();
                   },
                   stop.get_token()),
               base::OperationCancelled);
  EXPECT_LT(before, 1000u);
}

}  // namespace
}  // namespace tarnwick::lsd
