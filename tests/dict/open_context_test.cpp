/*
 * Checks how a context spreads indexed work over a task pool and the calling thread, how it passes
 * on cancellation and progress, and how a folded prefix is matched on whole characters. The
 * context holds the pool by plain pointer, so the tests declare the pool first and it outlives
 * each call. The prefix cases run against the bare rule, then through keysWithPrefix on an index,
 * which has to leave out keys whose prefix ends inside a character.
 */
#include "dict/open_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>

#include "dict/prefix_rule.h"
#include "dict/folded_key_index.h"
#include "runtime/task_pool.h"

namespace tarnwick::dict {
namespace {

TEST(OpenContext, ParallelForCallsEachIndexOnceOnThePoolAndTheCaller) {
  runtime::TaskPool pool(3);
  OpenContext context;
  context.pool = &pool;
  std::vector<std::atomic<int>> calls(1000);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  context.parallelFor(calls.size(), [&](std::size_t i) {
    calls[i].fetch_add(1);
    // The counters are atomic, but the set is not, and the body runs on several threads at once,
    // so its inserts need the lock.
    std::lock_guard lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  for (auto& c : calls) EXPECT_EQ(c.load(), 1);
  EXPECT_GE(threads.size(), 1u);
  // Three pool threads and the caller make four at most. One is enough, since the caller may
  // finish all the indices before a helper starts.
  EXPECT_LE(threads.size(), 4u);
}

TEST(OpenContext, ParallelForNeverWaitsOnABusyPoolAndRethrowsTheFirstError) {
  runtime::TaskPool pool(1);
  OpenContext context;
  context.pool = &pool;
  // Called from the pool's only thread: the helpers can never start, the caller does it all.
  std::atomic<int> sum{0};
  // The task captures context and sum by reference, so join() has to return before sum is read. 0
  // + 1 + ... + 99 = 4950 shows that no index was lost.
  pool.submit(runtime::TaskPriority::userInitiated, [&](std::stop_token) {
      context.parallelFor(100, [&](std::size_t i) { sum += static_cast<int>(i); });
    }).join();
  EXPECT_EQ(sum.load(), 4950);
  // This call comes from the test's own thread, so a pool thread may take index 7; the exception
  // has to reach the caller whichever thread threw it.
  EXPECT_THROW(context.parallelFor(50,
                                   [](std::size_t i) {
                                     if (i == 7) throw std::runtime_error("part 7 is damaged");
                                   }),
               std::runtime_error);
  OpenContext alone;  // no pool: the calling thread
  int count = 0;
  alone.parallelFor(10, [&](std::size_t) { ++count; });
  EXPECT_EQ(count, 10);
}

TEST(OpenContext, CancellationAndProgress) {
  std::stop_source stop;
  std::vector<IndexingProgress> seen;
  // The token shares state with the stop source, so a stop requested after the context is built is
  // still seen by it.
  OpenContext context{stop.get_token(), [&](IndexingProgress p) { seen.push_back(p); }};
  context.report(5, 10);
  EXPECT_NO_THROW(context.throwIfCancelled());
  stop.request_stop();
  EXPECT_THROW(context.throwIfCancelled(), base::OperationCancelled);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (IndexingProgress{5, 10}));
  // Addresses are compared because a context given no store has to use the process-wide one
  // itself, not an equal copy.
  EXPECT_EQ(&OpenContext{}.blockStore(), &codec::BlockStore::process());
}

struct PrefixCase {
  const char* name;
  const char* key;
  const char* prefix;
  bool matches;
};

// ctest lists each case by its name alone (the parameter is printed into the test's name).
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class PrefixRule : public ::testing::TestWithParam<PrefixCase> {};

// A byte prefix is not enough: in flag_half the prefix is the first of two regional indicators
// that form one flag, and in crlf it ends between the CR and LF of a single cluster.
TEST_P(PrefixRule, MatchesOnWholeCharactersOnly) {
  EXPECT_EQ(matchesFoldedPrefix(GetParam().key, GetParam().prefix), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrefixRule,
    ::testing::Values(PrefixCase{"ascii", "house", "hou", true}, PrefixCase{"whole_key", "house", "house", true},
                      PrefixCase{"empty_prefix", "house", "", false},
                      PrefixCase{"other_word", "house", "hox", false},
                      PrefixCase{"devanagari_vowel_sign", "\xE0\xA4\x95\xE0\xA4\xBF", "\xE0\xA4\x95", false},
                      PrefixCase{"devanagari_whole", "\xE0\xA4\x95\xE0\xA4\xBF\xE0\xA4\xA4", "\xE0\xA4\x95\xE0\xA4\xBF", true},
                      PrefixCase{"flag_half", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xA9", false},
                      PrefixCase{"crlf", "a\r\nb", "a\r", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrefixRule, KeyIndexSkipsKeysWhosePrefixEndsInsideACharacter) {
  FoldedKeyIndex::Builder builder;
  builder.add("\xE0\xA4\x95", 0);                      // क
  builder.add("\xE0\xA4\x95\xE0\xA4\xBF", 1);          // कि
  builder.add("\xE0\xA4\x95\xE0\xA4\xAE", 2);          // कम
  const auto index = std::move(builder).finish();
  const auto keys = index.keysWithPrefix("\xE0\xA4\x95", 10);
  // All three keys start with the same three bytes. Item 1 is left out because its vowel sign
  // joins the consonant into one character, while the second letter of item 2 starts a character
  // of its own.
  EXPECT_EQ(keys, (std::vector<std::string>{"\xE0\xA4\x95", "\xE0\xA4\x95\xE0\xA4\xAE"}));
  EXPECT_TRUE(index.keysWithPrefix("", 10).empty());
  EXPECT_TRUE(index.keysWithPrefix("\xE0\xA4\x95", 0).empty());
  EXPECT_EQ(index.keysWithPrefix("\xE0\xA4\x95", 1).size(), 1u);
}

}  // namespace
}  // namespace tarnwick::dict
