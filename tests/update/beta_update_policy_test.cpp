// The beta update policy over an injected clock: its timeline, the calendar (February 29 plus one
// year), inactive builds, the stored record and the version order.
#include "update/beta_update_policy.h"

#include <gtest/gtest.h>

#include <chrono>

#include "temp_dir.h"
#include "update/version_order.h"

namespace tarnwick::update {
namespace {

using namespace std::chrono;
using testing::TempDir;

PolicyDate utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  const sys_seconds t = sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
  return PolicyDate::fromSystem(t);
}

struct PolicyFixture : ::testing::Test {
  TempDir dir;
  std::shared_ptr<settings::SettingsStore> store = settings::SettingsStore::open("standard", dir.path());
  PolicyDate clock = utc(2024, 2, 29, 12);

  std::unique_ptr<HostBetaUpdatePolicy> make(std::string version = "2", bool enabled = true,
                                             bool configured = true) {
    HostBetaUpdatePolicy::Options options;
    options.defaults = store;
    options.version = std::move(version);
    options.enabled = enabled;
    options.updatesConfigured = configured;
    options.now = [this] { return clock; };
    return std::make_unique<HostBetaUpdatePolicy>(std::move(options));
  }
  std::optional<std::string> stored() const {
    const auto data = store->data(kBetaUpdatePolicyKey);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
  }
  void storeText(const std::string& json) {
    store->set(std::string(kBetaUpdatePolicyKey), settings::Data(json.begin(), json.end()));
  }
};

TEST_F(PolicyFixture, TimelineOfOneInstallation) {
  auto policy = make("2");
  EXPECT_EQ(policy->phase(), Phase::waiting());
  EXPECT_EQ(policy->record().firstLaunch, clock);
  ASSERT_TRUE(stored());

  // One second before the anniversary (2025-02-28 12:00, the day clamped): ignored.
  clock = utc(2025, 2, 28, 11, 59, 59);
  policy->confirmed("3");
  EXPECT_EQ(policy->phase(), Phase::waiting());
  EXPECT_FALSE(policy->record().obligation.update);

  // At the anniversary itself: an obligation with a deadline 30 calendar days ahead.
  clock = utc(2025, 2, 28, 12);
  policy->confirmed("3");
  const Grace grace{"3", utc(2025, 3, 30, 12)};
  EXPECT_EQ(policy->phase(), Phase::inGrace(grace));

  // A newer release confirmed later keeps the first one and its deadline.
  clock = utc(2025, 3, 10);
  policy->confirmed("4");
  EXPECT_EQ(policy->phase(), Phase::inGrace(grace));

  clock = utc(2025, 3, 30, 11, 59, 59);
  policy->refresh();
  EXPECT_EQ(policy->phase().kind, Phase::Kind::grace);
  clock = grace.deadline;  // the deadline instant already counts as required
  policy->refresh();
  EXPECT_EQ(policy->phase(), Phase::required(grace));

  // A new process reads the record back and is still required.
  policy.reset();
  policy = make("2");
  EXPECT_EQ(policy->phase(), Phase::required(grace));

  // Running the release (or a later one: the user skipped ahead) clears the obligation at creation.
  for (const char* installed : {"3", "5"}) {
    storeText((PolicyRecord{utc(2024, 2, 29, 12), Obligation{grace}}.encode()));
    policy = make(installed);
    EXPECT_EQ(policy->phase(), Phase::waiting()) << installed;
    EXPECT_FALSE(PolicyRecord::decode(*stored())->obligation.update) << installed;
  }
  // The anniversary has passed: the next confirmation starts a new obligation at once.
  policy->confirmed("6");
  EXPECT_EQ(policy->phase(), Phase::inGrace(Grace{"6", *addingDays(clock, 30)}));
}

TEST_F(PolicyFixture, ConfirmationsThatAreIgnored) {
  auto policy = make("2");
  clock = utc(2026, 1, 1);
  policy->confirmed("2");    // the running version
  policy->confirmed("1.9");  // older
  policy->confirmed("02");   // equal by the version order
  policy->confirmed("2b1");  // a pre-release of the running version
  EXPECT_EQ(policy->phase(), Phase::waiting());
  EXPECT_FALSE(policy->record().obligation.update);
}

TEST_F(PolicyFixture, RetiringClearsAnObligation) {
  auto policy = make("2");
  clock = utc(2025, 6, 1);
  policy->confirmed("3");
  ASSERT_EQ(policy->phase().kind, Phase::Kind::grace);
  clock = utc(2025, 8, 1);
  policy->refresh();
  ASSERT_EQ(policy->phase().kind, Phase::Kind::required);
  policy->retireObligation();
  EXPECT_EQ(policy->phase(), Phase::waiting());
  EXPECT_FALSE(PolicyRecord::decode(*stored())->obligation.update);
}

TEST_F(PolicyFixture, DevelopmentBuildStaysInactiveAndWritesNothing) {
  auto policy = make("2", /*enabled=*/false, /*configured=*/true);
  EXPECT_EQ(policy->phase(), Phase::inactive());
  EXPECT_FALSE(stored());
  clock = utc(2030, 1, 1);
  policy->confirmed("9");
  policy->retireObligation();
  policy->refresh();
  EXPECT_EQ(policy->phase(), Phase::inactive());
  EXPECT_FALSE(stored());
}

// The Debian build: no feed and no key, so the update configuration is refused.
TEST_F(PolicyFixture, UnconfiguredBuildStaysInactiveButKeepsItsRecord) {
  const Grace old{"3", utc(2024, 1, 1)};
  storeText((PolicyRecord{utc(2020, 1, 1), Obligation{old}}.encode()));
  auto policy = make("2", /*enabled=*/true, /*configured=*/false);
  EXPECT_EQ(policy->phase(), Phase::inactive());  // never required, though the deadline passed
  ASSERT_TRUE(stored());
  clock = utc(2030, 1, 1);
  policy->confirmed("9");
  EXPECT_EQ(PolicyRecord::decode(*stored())->obligation.update, old);
  policy->retireObligation();
  EXPECT_EQ(policy->phase(), Phase::inactive());
  EXPECT_FALSE(PolicyRecord::decode(*stored())->obligation.update);
}

TEST_F(PolicyFixture, StoredFormIsCompactJsonInDeclarationOrder) {
  PolicyRecord record{PolicyDate{756302400.5}, Obligation{}};
  EXPECT_EQ(record.encode(), R"({"firstLaunch":756302400.5,"obligation":{"none":{}}})");
  record.obligation.update = Grace{"3", PolicyDate{790000000}};
  EXPECT_EQ(
      record.encode(),
      R"({"firstLaunch":756302400.5,"obligation":{"update":{"_0":{"version":"3","deadline":790000000.0}}}})");
  EXPECT_EQ(PolicyRecord::decode(record.encode()), record);
}

TEST_F(PolicyFixture, MalformedRecordsStartOver) {
  struct Case {
    const char* name;
    const char* json;
    double firstLaunch;  // the date read; 0: the record does not read
  };
  const Case cases[] = {
      {"extra keys", R"({"firstLaunch":1.5,"x":2,"obligation":{"none":{"y":1},"z":3}})", 1.5},
      {"integer date",
       R"({"firstLaunch":100,"obligation":{"update":{"_0":{"version":"3","deadline":5,"q":1}}}})", 100},
      {"both cases",
       R"({"firstLaunch":1,"obligation":{"none":{},"update":{"_0":{"version":"3","deadline":5}}}})", 0},
      {"only an unknown case", R"({"firstLaunch":1,"obligation":{"later":{}}})", 0},
      {"none not an object", R"({"firstLaunch":1,"obligation":{"none":true}})", 0},
      {"date as text", R"({"firstLaunch":"1","obligation":{"none":{}}})", 0},
      {"no obligation", R"({"firstLaunch":1})", 0},
      {"no payload", R"({"firstLaunch":1,"obligation":{"update":{}}})", 0},
      {"version a number", R"({"firstLaunch":1,"obligation":{"update":{"_0":{"version":3,"deadline":5}}}})",
       0},
      {"not json", "{firstLaunch", 0},
      {"an array", "[]", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeText(c.json);
    clock = utc(2027, 5, 5);
    auto policy = make("2");
    if (c.firstLaunch != 0) {
      EXPECT_EQ(policy->record().firstLaunch, PolicyDate{c.firstLaunch});
    } else {
      EXPECT_EQ(policy->record().firstLaunch, clock);  // a new record, stored at once
      EXPECT_EQ(*stored(), (PolicyRecord{clock, Obligation{}}.encode()));
    }
  }
}

TEST_F(PolicyFixture, DatesBeyondTheCalendarNeverStopAConfirmation) {
  storeText(R"({"firstLaunch":1e300,"obligation":{"none":{}}})");
  auto policy = make("2");
  ASSERT_EQ(policy->record().firstLaunch, PolicyDate{1e300});
  policy->confirmed("3");  // the anniversary cannot be computed: not yet due
  EXPECT_EQ(policy->phase(), Phase::waiting());
  EXPECT_FALSE(addingYears(PolicyDate{-1e300}, 1));
  EXPECT_FALSE(addingDays(PolicyDate{std::numeric_limits<double>::infinity()}, 30));
}

TEST(CalendarTest, YearsAndDaysInUtc) {
  EXPECT_EQ(addingYears(utc(2024, 2, 29, 23, 59, 59), 1), utc(2025, 2, 28, 23, 59, 59));
  EXPECT_EQ(addingYears(utc(2023, 3, 1), 1), utc(2024, 3, 1));
  EXPECT_EQ(addingYears(utc(1999, 12, 31, 6), 1), utc(2000, 12, 31, 6));  // before the reference date
  EXPECT_EQ(addingDays(utc(2025, 2, 28, 12), 30), utc(2025, 3, 30, 12));
  EXPECT_EQ(addingDays(utc(2024, 2, 1), 30), utc(2024, 3, 2));
  // The stored number is seconds since 2001-01-01 UTC.
  EXPECT_EQ(utc(2001, 1, 1).seconds, 0);
  EXPECT_EQ(utc(2001, 1, 2, 0, 0, 1).seconds, 86401);
}

TEST(VersionOrderTest, OrdersBundleVersions) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"2", "10", -1},
      {"1.0", "1.0.0", -1},
      {"1.0.1", "1.0", 1},
      {"1.0b1", "1.0", -1},
      {"1.0b2", "1.0b1", 1},
      {"1.0rc1", "1.0b9", 1},
      {"01.2", "1.2", 0},
      {"1.2", "1.2", 0},
      {"1.10", "1.9", 1},
      {"1.0.1", "1.0b1", 1},
      {"0", "", 1},
      {"", "", 0},
      {"123456789012345678901234567890", "123456789012345678901234567889", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace tarnwick::update
