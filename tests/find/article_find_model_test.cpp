// The find model: the ring of matches, reports, the one rescan pause of every view (on the
// manual executor's virtual clock), stale reports, and the scan a view runs over a real pool.
#include "find/article_find_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "find/find_scan.h"
#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"

namespace tarnwick::find {
namespace {

using namespace std::chrono_literals;

struct FindModelTest : ::testing::Test {
  runtime::ManualExecutor ui;
  ArticleFindModel model{ui};
  std::vector<FindRequest> requests;
  runtime::Subscription subscription = model.request.subscribe([this](const FindRequest& r) { requests.push_back(r); });

  // A query typed and searched: the pause passes and the view reports `count`.
  void searchFor(const std::string& query, std::int64_t count) {
    model.setQuery(query);
    ui.advance(ArticleFindModel::kRescanPause);
    ASSERT_TRUE(model.report(count, model.request.get().generation));
  }
};

TEST_F(FindModelTest, StartsEmptyAndSteppingWithoutMatchesDoesNothing) {
  EXPECT_FALSE(model.isVisible.get());
  EXPECT_EQ(model.counterText("en"), "");
  model.next();
  model.previous();
  EXPECT_EQ(model.currentOrdinal.get(), 0);
  searchFor("zebra", 0);
  EXPECT_EQ(model.currentOrdinal.get(), 0);
  EXPECT_EQ(model.counterText("en"), "No results");
  EXPECT_EQ(model.counterText("de_CH"), "Keine Treffer");
  model.next();
  model.previous();
  EXPECT_EQ(model.currentOrdinal.get(), 0);
}

TEST_F(FindModelTest, NextAndPreviousWalkARing) {
  searchFor("cat", 3);
  EXPECT_EQ(model.currentOrdinal.get(), 1);
  EXPECT_EQ(model.counterText("en"), "1 / 3");
  model.previous();
  EXPECT_EQ(model.currentOrdinal.get(), 3);
  model.next();
  EXPECT_EQ(model.currentOrdinal.get(), 1);
  model.next();
  model.next();
  EXPECT_EQ(model.counterText("en"), "3 / 3");
  model.report(2);  // beyond the new count: back to the first
  EXPECT_EQ(model.currentOrdinal.get(), 1);
  model.next();
  model.report(2);  // within: kept
  EXPECT_EQ(model.currentOrdinal.get(), 2);
  model.report(0);
  EXPECT_EQ(model.currentOrdinal.get(), 0);
  // Large counts print without grouping.
  model.report(12345);
  EXPECT_EQ(model.counterText("de"), "1 / 12345");
}

TEST_F(FindModelTest, EveryRescanWaitsForThePauseAfterTheLastChange) {
  model.show();
  requests.clear();
  model.setQuery("c");
  ui.advance(100ms);
  model.setQuery("ca");
  model.setCaseSensitive(true);
  ui.advance(100ms);
  EXPECT_TRUE(requests.empty());
  ui.advance(20ms);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query, "ca");
  EXPECT_TRUE(requests[0].caseSensitive);
  // Switching an option makes the first match current again.
  model.report(4, requests[0].generation);
  model.next();
  model.setTokenized(true);
  EXPECT_EQ(model.currentOrdinal.get(), 1);
  EXPECT_EQ(model.matchCount.get(), 4);  // until the view reports again
  // A new article searches at once, and so does an emptied query.
  requests.clear();
  model.articleChanged();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].articleNonce, 1);
  model.setQuery("");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(model.matchCount.get(), 0);
  EXPECT_EQ(model.currentOrdinal.get(), 0);
  ui.advance(1s);
  EXPECT_EQ(requests.size(), 2u);  // the pending pause was replaced
}

TEST_F(FindModelTest, HideClearsTheSearchButKeepsTheCaseOption) {
  model.show();
  model.setCaseSensitive(true);
  model.setTokenized(true);
  searchFor("big cat", 5);
  requests.clear();
  model.hide();
  EXPECT_FALSE(model.isVisible.get());
  EXPECT_EQ(model.query.get(), "");
  EXPECT_FALSE(model.tokenized.get());
  EXPECT_TRUE(model.caseSensitive.get());
  EXPECT_EQ(model.matchCount.get(), 0);
  EXPECT_EQ(model.currentOrdinal.get(), 0);
  ASSERT_EQ(requests.size(), 1u);  // at once: every view drops its highlights
  EXPECT_EQ(requests[0].query, "");
}

// A view dismantled after another article was shown finishes its scan late: its count is dropped.
TEST_F(FindModelTest, ALateReportOfAnOlderRequestIsDropped) {
  searchFor("a", 12);
  const std::uint64_t oldGeneration = model.request.get().generation;
  model.articleChanged();
  const std::uint64_t newGeneration = model.request.get().generation;
  EXPECT_TRUE(model.report(2, newGeneration));
  EXPECT_FALSE(model.report(12, oldGeneration));
  EXPECT_EQ(model.counterText("en"), "1 / 2");
}

TEST_F(FindModelTest, PauseAfterTheModelIsGoneDoesNothing) {
  auto other = std::make_unique<ArticleFindModel>(ui);
  other->setQuery("x");
  other.reset();
  ui.advance(1s);  // must not touch the destroyed model
  SUCCEED();
}

// FindScan over a real pool: the view's count reaches the model, the newest scan wins, and a
// scan destroyed in flight reports nothing.
struct FindScanThreads : FindModelTest {
  runtime::TaskPool pool{2};
  std::vector<std::pair<std::vector<TextRange>, std::int64_t>> paints;
  FindScan::Paint paint = [this](const std::vector<TextRange>& r, std::int64_t current) { paints.emplace_back(r, current); };
};

TEST_F(FindScanThreads, ScanReportsCountsAndRepaintsTheCurrentMatch) {
  FindScan scan(model, ui, pool, paint);
  scan.setText(u"😀 Straße und STRASSE");
  model.setQuery("strasse");
  ui.advance(ArticleFindModel::kRescanPause);
  ASSERT_TRUE(ui.runUntil([&] { return model.matchCount.get() == 2; }));
  ASSERT_FALSE(paints.empty());
  EXPECT_EQ(paints.back().first, (std::vector<TextRange>{{3, 9}, {14, 21}}));
  EXPECT_EQ(paints.back().second, 1);
  model.next();
  EXPECT_EQ(paints.back().second, 2);
  // A new article text: the old highlights go at once, the new count follows.
  scan.setText(u"nothing here");
  EXPECT_TRUE(paints.back().first.empty());
  model.articleChanged();
  ASSERT_TRUE(ui.runUntil([&] { return model.matchCount.get() == 0; }));
  EXPECT_EQ(model.counterText("en"), "No results");
}

TEST_F(FindScanThreads, ADismantledViewNeverReports) {
  std::u16string big;
  for (int i = 0; i < 50000; ++i) big += u"a banana ";
  auto ownPool = std::make_unique<runtime::TaskPool>(2);
  auto& pool = *ownPool;
  auto oldView = std::make_unique<FindScan>(model, ui, pool, paint);
  oldView->setText(big);
  model.setQuery("a");
  ui.advance(ArticleFindModel::kRescanPause);
  // Another article is shown at once, in a new view; the old one goes.
  oldView.reset();
  FindScan newView(model, ui, pool, paint);
  newView.setText(u"a cat");
  model.articleChanged();
  ASSERT_TRUE(ui.runUntil([&] { return model.matchCount.get() == 2; }));
  ownPool.reset();  // waits for every scan; then run whatever they posted
  ui.runUntilIdle();
  EXPECT_EQ(model.counterText("en"), "1 / 2");
}

}  // namespace
}  // namespace tarnwick::find
