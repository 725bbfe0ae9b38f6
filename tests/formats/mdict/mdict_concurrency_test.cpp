// Look-ups from many threads at once share one key map, built once.
#include <gtest/gtest.h>

#include <thread>

#include "formats/mdict/mdict_dictionary.h"
#include "mdict_test_support.h"

namespace tarnwick::mdict {
namespace {

namespace w = testing::mdict_writer;

// Eight threads query one const dictionary that has not built its key map yet, so the first
// look-ups compete to build it. The counter reads 0 before the threads start and must read 1 after
// they are joined.
TEST(MDictConcurrency, ParallelLookUpsBuildTheKeyMapOnce) {
  std::vector<w::Record> records;
  for (int i = 0; i < 2000; ++i) {
    const std::string word = "word" + std::to_string(i);
    records.push_back({word, w::recordText("<p>" + word + "</p>")});
  }
  records.push_back({"\\img\\a.png", test::tinyPng()});
  w::Options o;
  o.recordBlockBytes = 256;
  const auto file = w::write(records, o);
  const auto dict = std::make_shared<const MDictDictionary>(
      "/d/words.mdx", std::make_shared<const codec::MemoryByteSource>(file.bytes));
  EXPECT_EQ(dict->keyMapBuildCount(), 0);

  constexpr int kThreads = 8;
  // One counter per thread, sized before the threads start, so each thread writes its own element
  // and no lock is needed.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Starts differ by thread and the step is 7, so thread 7 (7, 14, ...) repeats the words of
      // thread 0 (0, 7, 14, ...) and equal keys are looked up concurrently.
      for (int i = t; i < 2000; i += 7) {
        const std::string word = "WORD" + std::to_string(i);
        const auto entries = dict->lookupExact(word);
        if (entries.size() != 1 || entries[0].markup != dict::EntryMarkup::html("<p>word" + std::to_string(i) + "</p>")) {
          ++wrong[t];
        }
        if (dict->prefixMatching(word, 3).empty()) ++wrong[t];
        if (i % 50 == 0 && !dict->resourceForPath("/img/a.png")) ++wrong[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << t;
  EXPECT_EQ(dict->keyMapBuildCount(), 1);
}

}  // namespace
}  // namespace tarnwick::mdict
