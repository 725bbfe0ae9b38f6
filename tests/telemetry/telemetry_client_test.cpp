// The usage-statistics client over a scripted transport on a manual UI executor: batching and the
// bounded buffer, consent switched off and on while a batch travels, refused product identifiers
// and transports, stop.
#include "telemetry/telemetry_client.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "runtime/manual_executor.h"

namespace tarnwick::telemetry {
namespace {

struct ScriptedTransport final : TelemetryTransport {
  struct Sent {
    TelemetryBatch batch;
    std::stop_token stop;
    Done done;
  };
  bool failStart = false;
  int starts = 0, revokes = 0, suspends = 0;
  std::vector<Sent> sent;

  void start() override {
    ++starts;
    if (failStart) throw std::runtime_error("no");
  }
  void send(TelemetryBatch batch, std::stop_token stop, Done done) override {
    sent.push_back({std::move(batch), stop, std::move(done)});
  }
  void revokeConsent() override { ++revokes; }
  void suspend() override { ++suspends; }
  // Ends the n-th request (as the transport would, also after a cancellation).
  void finish(std::size_t n) { sent.at(n).done(nullptr); }
};

TelemetryEvent ev(int n) {
  return {"search", {{"mode", n % 2 ? "headword" : "fullText"}, {"n", std::to_string(n)}}};
}

TelemetrySchema schema() {
  std::set<std::string> numbers;
  for (int i = 0; i < 100; ++i) numbers.insert(std::to_string(i));
  return TelemetrySchema({{"search", {{"mode", {"headword", "fullText"}}, {"n", numbers}}}, {"start", {}}});
}

struct ClientFixture : ::testing::Test {
  runtime::ManualExecutor ui;
  std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
  std::unique_ptr<TelemetryClient> client = make("com.vantor.Pewterbook");

  std::unique_ptr<TelemetryClient> make(std::string product) {
    return std::make_unique<TelemetryClient>(std::move(product), schema(), transport, ui);
  }
  void settle() { ui.runUntilIdle(); }
  std::vector<TelemetryEvent> range(int from, int to) {
    std::vector<TelemetryEvent> out;
    for (int i = from; i < to; ++i) out.push_back(ev(i));
    return out;
  }
};

TEST_F(ClientFixture, OneEventLeavesAtOnceAndTheBufferKeepsTheNewest32) {
  client->setEnabled(true);
  EXPECT_EQ(client->status(), TelemetryClient::Status::enabled);
  client->record(ev(0));
  settle();
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->sent[0].batch, TelemetryBatch("com.vantor.Pewterbook", {ev(0)}));

  for (int i = 1; i <= 40; ++i) client->record(ev(i));
  EXPECT_EQ(client->pendingCount(), 32u);
  settle();
  EXPECT_EQ(transport->sent.size(), 1u);  // one batch in flight at a time

  transport->finish(0);
  settle();
  ASSERT_EQ(transport->sent.size(), 2u);
  EXPECT_EQ(transport->sent[1].batch.events, range(9, 25));  // the oldest 16 of the newest 32
  EXPECT_EQ(client->pendingCount(), 16u);
  transport->sent[1].done(std::make_exception_ptr(std::runtime_error("lost")));  // a failure is not retried
  settle();
  ASSERT_EQ(transport->sent.size(), 3u);
  EXPECT_EQ(transport->sent[2].batch.events, range(25, 41));
  transport->finish(2);
  settle();
  EXPECT_EQ(transport->sent.size(), 3u);
  EXPECT_EQ(client->pendingCount(), 0u);
}

TEST_F(ClientFixture, RefusedEventsNeverOccupyTheBuffer) {
  client->record(ev(1));  // not enabled: ignored
  client->setEnabled(true);
  client->record({"search", {{"mode", "Headword"}, {"n", "1"}}});  // case differs
  client->record({"unknown", {}});
  settle();
  EXPECT_TRUE(transport->sent.empty());
  client->record({"start", {}});
  client->record({"start", {{"x", "y"}}});
  settle();
  ASSERT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(client->pendingCount(), 0u);
}

TEST_F(ClientFixture, SwitchingOffWhileSendingRetiresTheBatchFirst) {
  client->setEnabled(true);
  const auto first = client->sessionID();
  client->setEnabled(true);  // already on: no second start, same session
  EXPECT_EQ(transport->starts, 1);
  EXPECT_EQ(client->sessionID(), first);
  client->record(ev(0));
  settle();
  client->record(ev(1));  // pending, discarded when switched off

  client->setEnabled(false);
  EXPECT_EQ(client->status(), TelemetryClient::Status::disabled);  // retiring reads as disabled
  EXPECT_TRUE(transport->sent[0].stop.stop_requested());
  EXPECT_EQ(transport->revokes, 1);

  client->setEnabled(true);  // a new session whose events wait for the old batch
  ASSERT_TRUE(client->sessionID());
  EXPECT_NE(client->sessionID(), first);
  for (int i = 10; i < 30; ++i) client->record(ev(i));
  settle();
  EXPECT_EQ(transport->sent.size(), 1u);

  transport->finish(0);  // the old batch ends: the waiting events leave, 16 at a time
  settle();
  ASSERT_EQ(transport->sent.size(), 2u);
  EXPECT_EQ(transport->sent[1].batch.events, range(10, 26));
  EXPECT_EQ(client->pendingCount(), 4u);
}

TEST_F(ClientFixture, SwitchingOffAndOnTwiceWaitsForTheSameBatch) {
  client->setEnabled(true);
  client->record(ev(0));
  settle();
  client->setEnabled(false);
  client->setEnabled(true);
  client->record(ev(1));  // buffered in the intermediate session, then discarded
  client->setEnabled(false);
  client->setEnabled(true);
  client->record(ev(2));
  EXPECT_EQ(transport->revokes, 2);
  transport->finish(0);
  settle();
  ASSERT_EQ(transport->sent.size(), 2u);
  EXPECT_EQ(transport->sent[1].batch.events, range(2, 3));
}

TEST_F(ClientFixture, RefusedProductIdentifiersAndTransportsMakeItUnavailable) {
  for (const std::string& product : {std::string(), std::string(129, 'p')}) {
    auto refused = make(product);
    refused->setEnabled(true);
    EXPECT_EQ(refused->status(), TelemetryClient::Status::unavailable);
    refused->setEnabled(false);
    refused->setEnabled(true);
    EXPECT_EQ(refused->status(), TelemetryClient::Status::unavailable);
  }
  EXPECT_EQ(transport->starts, 0);
  EXPECT_EQ(transport->revokes, 0);

  auto fits = make(std::string(128, 'p'));
  fits->setEnabled(true);
  EXPECT_EQ(fits->status(), TelemetryClient::Status::enabled);

  transport->failStart = true;
  client->setEnabled(true);
  EXPECT_EQ(client->status(), TelemetryClient::Status::unavailable);
  EXPECT_EQ(transport->revokes, 1);
  client->setEnabled(false);  // not enabled: no revocation
  EXPECT_EQ(transport->revokes, 1);
}

TEST_F(ClientFixture, StopIsFinalAndIgnoresTheLateCompletion) {
  client->setEnabled(true);
  client->record(ev(0));
  settle();
  client->record(ev(1));
  client->stop();
  EXPECT_EQ(client->status(), TelemetryClient::Status::stopped);
  EXPECT_TRUE(transport->sent[0].stop.stop_requested());
  EXPECT_EQ(transport->suspends, 1);
  transport->finish(0);
  settle();
  client->setEnabled(true);
  client->record(ev(2));
  client->stop();
  settle();
  EXPECT_EQ(transport->sent.size(), 1u);
  EXPECT_EQ(transport->suspends, 1);
  EXPECT_EQ(client->status(), TelemetryClient::Status::stopped);
}

TEST_F(ClientFixture, CancelledBeforeItBeganSendsNothing) {
  client->setEnabled(true);
  client->record(ev(0));  // the batch task is queued, not yet run
  client->setEnabled(false);
  settle();
  EXPECT_TRUE(transport->sent.empty());
  client->setEnabled(true);  // the retirement ended when its task did
  client->record(ev(1));
  settle();
  ASSERT_EQ(transport->sent.size(), 1u);
}

TEST_F(ClientFixture, DestroyingAnEnabledClientCancelsAndSuspends) {
  client->setEnabled(true);
  client->record(ev(0));
  settle();
  client.reset();  // off the executor's thread: the clean-up is carried over to it
  settle();
  EXPECT_EQ(transport->suspends, 1);
  EXPECT_TRUE(transport->sent[0].stop.stop_requested());
  transport->finish(0);  // the task finds no client: nothing more happens
  settle();
}

}  // namespace
}  // namespace tarnwick::telemetry
