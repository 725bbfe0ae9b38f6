/*
 * Drives a scan model from start to review and through close and restart, then tests its state
 * machine and the selection helpers directly. In the model tests a validation runs on the pool
 * while the test thread pumps the manual executor until the outcome shows in the model's state.
 * The reduce test needs no threads: it hands events to the machine and compares states. Run ids
 * tie a completion to its scan, and candidate lists travel as shared, immutable vectors.
 */
#include "scan/candidate_scan_machine.h"

#include <gtest/gtest.h>

#include <atomic>

#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"
#include "scan_fixture.h"
#include "wait_limit.h"

namespace tarnwick::scan {
namespace {

using Machine = CandidateScanMachine;

struct ScanMachineTest : ::testing::Test {
  // Declared before the pool, so it is destroyed after it and outlives the worker threads.
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{2};

  template <class S>
  static bool is(const Machine::State& state) {
    return std::holds_alternative<S>(state);
  }
};

// Format and selection go together here: without a format name the item stands for an unsupported
// file, which starts unselected.
ValidationItem item(std::string name, bool tickable = true) {
  ValidationItem v{runtime::Uuid::random(), "/x/" + name};
  if (tickable) v.formatName = "DSL";
  v.isSelected = tickable;
  return v;
}

TEST_F(ScanMachineTest, RealTreeReachesReviewingWithItsCandidates) {
  testing::DebianTree tree;
  CandidateScanModel model(ui, pool);
  model.start({tree.root}, {}, false);
  EXPECT_TRUE(model.isScanning());
  ASSERT_TRUE(ui.runUntil([&] { return !model.isScanning(); }, tarnwick::testing::kWaitLimit));
  const auto* reviewing = std::get_if<Machine::Reviewing>(&model.current());
  ASSERT_TRUE(reviewing);
  EXPECT_EQ(reviewing->items->size(), tree.expected.size());
}

// A blocking validation: close cancels it at once, and a second start cancels the first run;
// only the newest run's result reaches the review.
TEST_F(ScanMachineTest, ConcurrentRunsCloseCancelsAndNewStartReplaces) {
  // Atomic because pool threads increment it while the test thread polls it.
  std::atomic<int> cancelledRuns{0};
  auto validator = [&](const Machine::Start& start, std::stop_token stop) {
    // This run ends only when its stop token fires, so a missing cancellation shows up as a
    // timeout below.
    if (start.picked.at(0) == "/slow") {
      while (!stop.stop_requested()) std::this_thread::yield();
      ++cancelledRuns;
      return ValidationResult{{}, false, true};
    }
    return ValidationResult{{item("fast.dsl")}, false, false};
  };
  CandidateScanModel model(ui, pool, validator);
  model.start({"/slow"}, {}, false);
  model.close();
  EXPECT_TRUE(model.isClosed());
  ASSERT_TRUE(ui.runUntil([&] { return cancelledRuns == 1; }, tarnwick::testing::kWaitLimit));

  model.start({"/slow"}, {}, false);
  model.start({"/fast"}, {}, false);
  // Both conditions are needed: the fast run can finish before the slow one has noticed its stop.
  // The count is 2 because close ended the first slow run and this restart the second.
  ASSERT_TRUE(ui.runUntil([&] { return cancelledRuns == 2 && !model.isScanning(); }, tarnwick::testing::kWaitLimit));
  ASSERT_EQ(model.candidates().size(), 1u);
  EXPECT_EQ(model.candidates()[0].url, "/x/fast.dsl");
}

TEST(CandidateScanMachineReduce, StaleCompletionAndEditsOutsideReviewAreIgnored) {
  Machine machine;
  const auto a = runtime::Uuid::random();
  const auto b = runtime::Uuid::random();
  auto list = std::make_shared<const std::vector<ValidationItem>>(std::vector{item("a.dsl")});
  Machine::State state = Machine::Scanning{b};
  // Run b is being scanned, so a completion carrying a's id must leave the state as it is.
  machine.reduce(state, Machine::Completed{a, list, false});
  EXPECT_EQ(state, Machine::State{Machine::Scanning{b}});
  machine.reduce(state, Machine::Edit{list});
  EXPECT_EQ(state, Machine::State{Machine::Scanning{b}});
  machine.reduce(state, Machine::Completed{b, list, true});
  ASSERT_TRUE(std::holds_alternative<Machine::Reviewing>(state));
  auto edited = std::make_shared<const std::vector<ValidationItem>>(withAllSelected(*list, false));
  // An edit replaces the list and nothing else: the id and the capped flag from the completion
  // stay.
  machine.reduce(state, Machine::Edit{edited});
  EXPECT_EQ(std::get<Machine::Reviewing>(state).id, b);
  EXPECT_FALSE(std::get<Machine::Reviewing>(state).items->at(0).isSelected);
  EXPECT_TRUE(std::get<Machine::Reviewing>(state).capped);
  machine.reduce(state, Machine::Close{});
  EXPECT_EQ(state, Machine::State{Machine::Closed{}});
  machine.reduce(state, Machine::Edit{list});
  EXPECT_EQ(state, Machine::State{Machine::Closed{}});
}

// Select All as one edit: duplicates keep their state, registered and unsupported are untouched.
TEST(CandidateSelection, SelectAllAndNoneAndCounts) {
  auto duplicate = item("dup.dsl");
  duplicate.duplicateOf = "one.dsl";
  duplicate.isSelected = false;
  auto registered = item("reg.dsl");
  registered.alreadyRegistered = true;
  registered.isSelected = true;
  auto unsupported = item("x.txt", false);
  auto plain = item("one.dsl");
  plain.isSelected = false;
  const std::vector<ValidationItem> items{duplicate, registered, unsupported, plain};
  const auto all = withAllSelected(items, true);
  EXPECT_FALSE(all[0].isSelected);
  EXPECT_TRUE(all[1].isSelected);
  EXPECT_FALSE(all[2].isSelected);
  EXPECT_TRUE(all[3].isSelected);
  auto ticked = all;
  ticked[0].isSelected = true;
  // The duplicate and the plain item are selectable, and both are ticked by now, hence 2 and 2.
  // The registered item is ticked too but counts only under already, and it is left out of the
  // locations to add.
  const auto counts = countCandidates(ticked);
  EXPECT_EQ(counts.selectable, 2);
  EXPECT_EQ(counts.selected, 2);
  EXPECT_EQ(counts.duplicates, 1);
  EXPECT_EQ(counts.already, 1);
  EXPECT_EQ(locationsToAdd(ticked), (std::vector<std::filesystem::path>{"/x/dup.dsl", "/x/one.dsl"}));
  const auto none = withAllSelected(ticked, false);
  EXPECT_EQ(countCandidates(none).selected, 0);
  EXPECT_TRUE(none[1].isSelected) << "a registered candidate is never touched";
}

}  // namespace
}  // namespace tarnwick::scan
