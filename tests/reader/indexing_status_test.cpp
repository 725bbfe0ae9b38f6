/*
 * Checks how build progress is answered from one snapshot of jobs and queue. A status object over
 * an indexing service is first asked while empty, then given a snapshot with a half-done job, a
 * job just starting and a queued dictionary, and asked again. An observer records what the status
 * still holds while it is told of the change.
 */
#include "reader/indexing_status.h"

#include <gtest/gtest.h>

#include <memory>

#include "fake_coordinator.h"
#include "runtime/manual_executor.h"

namespace tarnwick::reader {
namespace {

using indexing::IndexJob;
using library::IndexType;

// The parse result is dereferenced during static initialization, before a test could report a
// failure, so these literals must stay parseable.
const dict::Uuid kA = *dict::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const dict::Uuid kB = *dict::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
const dict::Uuid kC = *dict::Uuid::parse("cccccccc-0000-4000-8000-000000000003");

TEST(IndexingStatus, AnswersFromTheLatestSnapshot) {
  runtime::ManualExecutor ui;
  auto coordinator = std::make_shared<testing::FakeCoordinator>();
  indexing::IndexingService service(ui, coordinator);
  IndexingStatus status(service);
  EXPECT_EQ(&status.indexing(), &service);

  for (const auto& id : {kA, kB, kC}) {
    EXPECT_FALSE(status.isIndexing(id));
    EXPECT_FALSE(status.fraction(id));
  }
  EXPECT_FALSE(status.snapshot().summary);

  IndexingStatus::Snapshot next;
  next.jobs = {{kA, IndexJob{0.5, "Body"}}, {kB, IndexJob::starting(IndexType::fuzzy)}};
  next.queued = {testing::makeDictionary(kC, "C")};
  next.stoppingCount = 1;
  next.summary = "Stopping 1 index build";
  std::vector<bool> seenBefore;
  status.observe([&](const IndexingStatus::Snapshot& coming) {
    // Told before the change takes effect.
    seenBefore.push_back(status.snapshot().jobs.empty() && coming.jobs.size() == 2);
  });
  status.setSnapshot(next);
  // One entry means the observer ran once, for setSnapshot and not on registering.
  EXPECT_EQ(seenBefore, (std::vector<bool>{true}));

  EXPECT_TRUE(status.isIndexing(kA));
  EXPECT_EQ(status.fraction(kA), 0.5);
  EXPECT_TRUE(status.isIndexing(kB)) << "a stopping build is still indexing";
  EXPECT_FALSE(status.fraction(kB));
  EXPECT_FALSE(status.isIndexing(kC)) << "only queued";
  EXPECT_FALSE(status.fraction(kC));
  EXPECT_EQ(status.snapshot().summary, "Stopping 1 index build");
}

}  // namespace
}  // namespace tarnwick::reader
