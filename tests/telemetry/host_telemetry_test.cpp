// The build's usage-statistics configuration (unconfigured) and the application's controller.
#include "telemetry/host_telemetry.h"

#include <gtest/gtest.h>

#include "runtime/manual_executor.h"
#include "temp_dir.h"

namespace tarnwick::telemetry {
namespace {

TEST(HostTelemetryServiceTest, TheBuildIsUnconfigured) {
  const HostTelemetryService service = HostTelemetryService::unconfigured();
  EXPECT_EQ(service.consentScope, "unconfigured:policy1");
  ASSERT_TRUE(std::holds_alternative<HostTelemetryProblem>(service.availability));
  EXPECT_EQ(std::get<HostTelemetryProblem>(service.availability), HostTelemetryProblem::notConfigured);
  EXPECT_EQ(service.disclosure.introduction,
            "Usage statistics are unavailable in this build because a reporting destination has not been "
            "configured.");
  for (const std::string* empty : {&service.disclosure.collected, &service.disclosure.excluded,
                                   &service.disclosure.optOut, &service.disclosure.privacyLabel}) {
    EXPECT_TRUE(empty->empty());
  }
  EXPECT_FALSE(service.disclosure.privacyURL);
  EXPECT_EQ(telemetryProblemFromRawValue("notConfigured"), HostTelemetryProblem::notConfigured);
  EXPECT_EQ(telemetryProblemFromRawValue("initializationFailed"), HostTelemetryProblem::initializationFailed);
  for (const char* other : {"NotConfigured", "notconfigured", ""})
    EXPECT_FALSE(telemetryProblemFromRawValue(other)) << other;
}

struct CountingTransport final : TelemetryTransport {
  int suspends = 0;
  std::vector<std::stop_token> sends;
  void start() override {}
  void send(TelemetryBatch, std::stop_token stop, Done) override { sends.push_back(stop); }
  void revokeConsent() override {}
  void suspend() override { ++suspends; }
};

struct ControllerFixture : ::testing::Test {
  testing::TempDir dir;
  std::shared_ptr<settings::SettingsStore> store = settings::SettingsStore::open("standard", dir.path());
  int eventsCalls = 0;
  std::unique_ptr<HostTelemetryController> make() {
    return std::make_unique<HostTelemetryController>(HostTelemetryService::unconfigured(), store, [this] {
      ++eventsCalls;
      return runtime::Channel<reader::ReaderActivity>();
    });
  }
};

TEST_F(ControllerFixture, NotStartedThenStoppedAndNothingElse) {
  auto controller = make();
  EXPECT_EQ(controller->state().get(), HostTelemetryController::Kind::notStarted);
  EXPECT_EQ(controller->consent().scope, "unconfigured:policy1");
  EXPECT_EQ(controller->consent().defaults, store);
  controller->stop();
  EXPECT_EQ(controller->state().get(), HostTelemetryController::Kind::stopped);
  controller->stop();
  EXPECT_EQ(controller->state().get(), HostTelemetryController::Kind::stopped);
  EXPECT_EQ(eventsCalls, 0);           // no collection is ever started
  EXPECT_TRUE(store->keys().empty());  // no consent is read or written
}

TEST_F(ControllerFixture, StoppingAnEnabledCollectionPublishesFirstThenStopsTheClient) {
  runtime::ManualExecutor ui;
  auto transport = std::make_shared<CountingTransport>();
  auto client = std::make_shared<TelemetryClient>(
      "p", TelemetrySchema(TelemetrySchema::Events{{"start", {}}}), transport, ui);
  client->setEnabled(true);
  client->record({"start", {}});
  ui.runUntilIdle();
  ASSERT_EQ(transport->sends.size(), 1u);
  auto controller = make();
  std::stop_source task;
  controller->enterEnabled(HostTelemetryController::Collection{runtime::Uuid::random(), task, client});
  std::vector<TelemetryClient::Status> seenByObservers;
  auto subscription = controller->state().subscribe([&](HostTelemetryController::Kind kind) {
    if (kind == HostTelemetryController::Kind::stopped) seenByObservers.push_back(client->status());
  });
  controller->stop();
  EXPECT_EQ(seenByObservers, std::vector{TelemetryClient::Status::enabled});
  EXPECT_TRUE(task.stop_requested());
  EXPECT_EQ(client->status(), TelemetryClient::Status::stopped);
  EXPECT_EQ(transport->suspends, 1);
  EXPECT_TRUE(transport->sends[0].stop_requested());
}

TEST_F(ControllerFixture, TeardownCancelsOnlyAnEnabledCollection) {
  runtime::ManualExecutor ui;
  auto client =
      std::make_shared<TelemetryClient>("p", TelemetrySchema(), std::make_shared<CountingTransport>(), ui);
  client->setEnabled(true);
  std::stop_source task;
  auto controller = make();
  controller->enterEnabled(HostTelemetryController::Collection{runtime::Uuid::random(), task, client});
  controller.reset();
  EXPECT_TRUE(task.stop_requested());
  EXPECT_EQ(client->status(), TelemetryClient::Status::stopped);

  auto idle =
      std::make_shared<TelemetryClient>("p", TelemetrySchema(), std::make_shared<CountingTransport>(), ui);
  controller = make();
  controller->enterDisabled(idle);
  controller.reset();
  EXPECT_EQ(idle->status(), TelemetryClient::Status::disabled);  // simply released
}

}  // namespace
}  // namespace tarnwick::telemetry
