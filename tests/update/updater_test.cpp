// The updater against a signed feed on 127.0.0.1 (a QA build's configuration): a good feed and
// archive start an obligation and install over a user-owned folder; a wrong or missing signature
// and a release that cannot run here never do; the Debian build (no feed, no key) stays off; the
// 60-second clock refreshes the policy.
#include "update/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "runtime/manual_executor.h"
#include "temp_dir.h"
#include "update/installer.h"
#include "update_test_feed.h"
#include "wait_limit.h"

namespace tarnwick::update {
namespace {

using namespace std::chrono;

PolicyDate at(int y, unsigned m, unsigned d) {
  return PolicyDate::fromSystem(sys_days(year(y) / month(m) / day(d)));
}

// Counts what the updater tells the user. answers() adds up the three ways a check can end and
// leaves out install results, so checkAndWait() can wait on it while an installation is still to
// come.
struct RecordingDriver final : UpdateUserDriver {
  int upToDate = 0, failed = 0, installed = 0, installFailed = 0;
  std::vector<std::string> offered;
  bool acceptOffers = false;
  void showUpToDate() override { ++upToDate; }
  void showCheckFailed() override { ++failed; }
  void offerInstall(const FeedItem& item, std::function<void(bool)> answer) override {
    offered.push_back(item.version);
    // Answered inside the call, so the updater must cope with a reply that arrives before
    // offerInstall() returns.
    answer(acceptOffers);
  }
  void showInstalled(const FeedItem&) override { ++installed; }
  void showInstallFailed(bool) override { ++installFailed; }
  int answers() const { return upToDate + failed + static_cast<int>(offered.size()); }
};

shell::BuildIdentity qaBuild() {
  shell::BuildIdentity identity;
  identity.bundleID = std::string(kUpdaterQualityAssuranceID);
  identity.version = "0.0.2";
  identity.buildNumber = "2";
  return identity;
}

// Members are destroyed in reverse order, so the updater goes first, while the driver, store, pool
// and executor it was given still exist. The folder comes before the feed because the feed zips
// its archive there.
struct UpdaterFixture : ::testing::Test {
  testing::TempDir dir;
  testing::LoopbackFeed feed{dir.path()};
  runtime::ManualExecutor ui;
  runtime::TaskPool pool{2};
  std::shared_ptr<settings::SettingsStore> store = settings::SettingsStore::open("standard", dir / "config");
  PolicyDate clock = at(2027, 6, 1);
  RecordingDriver driver;
  std::unique_ptr<HostUpdater> updater;

  void SetUp() override {
    // Installed two years ago: an obligation may start at once.
    const std::string record = PolicyRecord{at(2025, 1, 1), {}}.encode();
    // Stored before an updater is made. A test that needs a running obligation overwrites the same
    // key before it calls startUpdater().
    store->set(std::string(kBetaUpdatePolicyKey), settings::Data(record.begin(), record.end()));
    std::filesystem::create_directories(dir / "home/prefix/bin");
    std::ofstream(dir / "home/prefix/bin/tarnwick") << "old";
  }
  HostUpdater::Options options(UpdateSettings settings) {
    HostUpdater::Options o;
    o.defaults = store;
    o.identity = qaBuild();
    o.settings = std::move(settings);
    o.trust = net::HttpsClient::Trust::testAuthority(feed.server.caFile());
    o.system = SystemFacts{"12", "x86_64", "2"};
    o.stagingFolder = dir / "cache/Updates";
    o.installRoot = dir / "home/prefix";
    // Captures the fixture and not the date, so a test moves time by assigning to clock.
    o.now = [this] { return clock; };
    return o;
  }
  void startUpdater(UpdateSettings settings) {
    updater = std::make_unique<HostUpdater>(options(std::move(settings)), pool, ui);
    // The driver is set before the start so that no early answer is lost; runUntilIdle() then lets
    // the work posted by start() finish.
    updater->setUserDriver(&driver);
    updater->start();
    ui.runUntilIdle();
  }
  // Checks as the user would and waits for the answer.
  void checkAndWait() {
    // The driver's counters grow over the whole test, so a new answer is recognised by comparing
    // with the count before this check.
    const int before = driver.answers();
    ASSERT_TRUE(updater->canCheck().get());
    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheck().get());
    // Waits for the check to end as well as for the answer, so that the next call finds canCheck()
    // true again.
    ASSERT_TRUE(ui.runUntil([&] { return driver.answers() > before && updater->canCheck().get(); },
                            testing::kWaitLimit));
  }
  Phase::Kind phase() { return updater->betaPolicy().phase().kind; }
};

TEST_F(UpdaterFixture, AVerifiedFreeReleaseStartsTheGraceAndInstallsOverTheUsersOwnFolder) {
  feed.serve(feed.release("3"), &feed.key, &feed.key);
  driver.acceptOffers = true;
  startUpdater(feed.settings());
  EXPECT_EQ(phase(), Phase::Kind::waiting);
  checkAndWait();
  // The clock stands at 1 June 2027 and the deadline is 1 July 2027, 30 days later.
  EXPECT_EQ(updater->betaPolicy().phase(), Phase::inGrace(Grace{"3", at(2027, 7, 1)}));
  EXPECT_EQ(driver.offered, std::vector<std::string>{"3"});
  // checkAndWait() returns once the offer is answered; the installation ends later, with one of
  // these two counts.
  ASSERT_TRUE(ui.runUntil([&] { return driver.installed + driver.installFailed > 0; }, testing::kWaitLimit));
  if (::geteuid() == 0) {
    // Never as root: the installation stays as it was (InstallerTest covers an ordinary user).
    EXPECT_EQ(driver.installFailed, 1);
    std::ifstream old(dir / "home/prefix/bin/tarnwick");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old");
    return;
  }
  EXPECT_EQ(driver.installed, 1);
  std::ifstream notes(dir / "home/prefix/share/tarnwick/notes.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "release 3\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir / "home/prefix/bin/tarnwick").c_str(), &info), 0);
  // The archive's copy was written through a plain file stream, which sets no execute bit, so the
  // bit found here comes from the installation.
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  // Nothing of the old installation or the unpacking is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "home"), {}), 1);
  // Only the feed and the archive were asked for, each once.
  const auto requests = feed.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/feed");
}

TEST_F(UpdaterFixture, ReleasesThatCanNeverBeInstalledNeverStartAnObligation) {
  // Makes well-formed signatures that do not match the public key in the settings, unlike the null
  // signers, which leave the signature out.
  const testing::SigningKey stranger;
  struct Case {
    const char* what;
    const testing::SigningKey* feedSigner;
    const testing::SigningKey* archiveSigner;
    std::vector<std::string> architectures;
    std::string freeRelease;
  };
  // The first four rows fail on a signature. The last three are properly signed but are for
  // another machine or lack the exact value "true". The two bad-archive rows come before them
  // because the file checks below look for the same archive name.
  const Case cases[] = {
      {"unsigned feed", nullptr, &feed.key, {}, "true"},
      {"feed signed by another key", &stranger, &feed.key, {}, "true"},
      {"unsigned archive", &feed.key, nullptr, {}, "true"},
      {"archive signed by another key", &feed.key, &stranger, {}, "true"},
      {"a release for another machine", &feed.key, &feed.key, {"sparc64"}, "true"},
      {"not a free release (TRUE)", &feed.key, &feed.key, {}, "TRUE"},
      {"not a free release (yes)", &feed.key, &feed.key, {}, "yes"},
  };
  // One updater serves every row, so an obligation started by mistake would still show in the rows
  // after it.
  startUpdater(feed.settings());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TestRelease release = feed.release("3");
    release.architectures = c.architectures;
    release.freeRelease = c.freeRelease;
    feed.serve(release, c.feedSigner, c.archiveSigner);
    checkAndWait();
    EXPECT_EQ(phase(), Phase::Kind::waiting);
    // The stored record is checked beside the phase, since an obligation kept there would be read
    // again at the next start.
    EXPECT_FALSE(updater->betaPolicy().record().obligation.update);
    // A refused archive is not kept.
    EXPECT_FALSE(std::filesystem::exists(dir / "cache/Updates/tarnwick-3.zip.part"));
    // With the right archive signer a downloaded file may stay, so its absence is asked for just
    // in the rows with a bad or missing archive signature.
    if (c.archiveSigner != &feed.key) {
      EXPECT_FALSE(std::filesystem::exists(dir / "cache/Updates/tarnwick-3.zip"));
    }
  }
  EXPECT_EQ(driver.failed, 4);  // the signature failures are told to the user
}

TEST_F(UpdaterFixture, AnArchiveOfTheWrongLengthIsRefused) {
  testing::TestRelease release = feed.release("3");
  feed.serve(release, &feed.key, &feed.key);
  // One byte more than the length the feed states. This route replaces the one serve() made, while
  // the signed feed stays the same.
  testing::TlsReply longer = testing::TlsReply::ok(feed.archive + "x");
  feed.server.route("/tarnwick-3.zip", longer);
  startUpdater(feed.settings());
  checkAndWait();
  EXPECT_EQ(driver.failed, 1);
  testing::TlsReply cut = testing::TlsReply::ok(feed.archive);
  // Announces 10 bytes more than are sent, as when a connection breaks off during the transfer.
  cut.announcedLength = feed.archive.size() + 10;
  feed.server.route("/tarnwick-3.zip", cut);
  checkAndWait();
  EXPECT_EQ(driver.failed, 2);
  EXPECT_EQ(phase(), Phase::Kind::waiting);
}

TEST_F(UpdaterFixture, AUserCheckThatFindsNothingInstallableRetiresTheObligation) {
  // The deadline of 1 May 2027 is already behind the clock's 1 June, so the updater starts in the
  // required phase.
  const std::string record = PolicyRecord{at(2025, 1, 1), Obligation{Grace{"3", at(2027, 5, 1)}}}.encode();
  store->set(std::string(kBetaUpdatePolicyKey), settings::Data(record.begin(), record.end()));
  testing::TestRelease release = feed.release("3");
  release.architectures = {"sparc64"};  // no longer runs here (reason 5)
  feed.serve(release, &feed.key, &feed.key);
  startUpdater(feed.settings());
  EXPECT_EQ(phase(), Phase::Kind::required);
  checkAndWait();
  EXPECT_EQ(phase(), Phase::Kind::waiting);
  EXPECT_EQ(driver.upToDate, 1);
}

TEST_F(UpdaterFixture, RetiringTakesAUserStartedCheckAndAReasonFrom1To5) {
  // Runs past both ends of the range: 0 and 6 lie just outside it. The same reasons with the user
  // flag false must retire nothing.
  for (int reason = -1; reason <= 7; ++reason) {
    EXPECT_EQ(HostUpdater::retiresBetaObligation({true, reason}), reason >= 1 && reason <= 5) << reason;
    EXPECT_FALSE(HostUpdater::retiresBetaObligation({false, reason})) << reason;
  }
  EXPECT_TRUE(HostUpdater::isFreeRelease({{"tarnwickFreeRelease", settings::Value("true")}}));
  // The value must be the string "true" in lower case; a boolean true and the number 1 do not
  // count.
  for (const settings::Value& v :
       {settings::Value("TRUE"), settings::Value("yes"), settings::Value(true), settings::Value(1)}) {
    EXPECT_FALSE(HostUpdater::isFreeRelease({{"tarnwickFreeRelease", v}}));
  }
  EXPECT_FALSE(HostUpdater::isFreeRelease({}));

  // A no-update answer to a check the framework started on its own leaves the obligation.
  const std::string record = PolicyRecord{at(2025, 1, 1), Obligation{Grace{"3", at(2027, 7, 1)}}}.encode();
  store->set(std::string(kBetaUpdatePolicyKey), settings::Data(record.begin(), record.end()));
  startUpdater(feed.settings());
  // Both calls give reason 1, so the first member, whether the user started the check, decides the
  // outcome alone.
  updater->noUpdateFound({false, 1});
  EXPECT_EQ(phase(), Phase::Kind::grace);
  updater->noUpdateFound({true, 1});
  EXPECT_EQ(phase(), Phase::Kind::waiting);
}

TEST_F(UpdaterFixture, TheClockRefreshesThePolicyEveryMinuteUntilStopped) {
  startUpdater(feed.settings());
  updater->start();  // a second start: one engine, one clock
  clock = at(2027, 6, 1);
  // Calls the updater's handler directly, so the grace starts without a feed, a download or a
  // wait.
  updater->updateFound(FeedItem{.version = "3",
                                .properties = {{"tarnwickFreeRelease", settings::Value("true")}},
                                .archive = FeedArchive{"https://127.0.0.1/x", 1, {}}},
                       dir / "x.zip", /*userInitiated=*/false);
  ASSERT_EQ(phase(), Phase::Kind::grace);
  clock = at(2027, 7, 1);  // the deadline passes while the program runs
  // Moving the clock changes nothing by itself; the phase is worked out again when the timer
  // fires.
  EXPECT_EQ(phase(), Phase::Kind::grace);
  // 59 seconds must not fire the timer and the 60th must, which fixes the period from both sides.
  ui.advance(seconds(59));
  EXPECT_EQ(phase(), Phase::Kind::grace);
  ui.advance(seconds(1));
  EXPECT_EQ(phase(), Phase::Kind::required);
  EXPECT_EQ(ui.pendingDelayedCount(), 1u);  // one clock
  updater->stop();
  // Two full periods after the stop: a timer that still fired would have queued its successor by
  // now.
  ui.advance(seconds(120));
  EXPECT_EQ(ui.pendingDelayedCount(), 0u);
}

TEST_F(UpdaterFixture, TheDebianBuildNeverUpdatesItself) {
  HostUpdater::Options o = options(UpdateSettings{});  // no feed, no key
  o.identity.bundleID = std::string(shell::BuildIdentity::kReleaseID);
  // This deadline passed in January 2026. In the QA build an overdue record gives the required
  // phase, so an inactive one here shows that the record is ignored.
  const std::string record = PolicyRecord{at(2025, 1, 1), Obligation{Grace{"3", at(2026, 1, 1)}}}.encode();
  store->set(std::string(kBetaUpdatePolicyKey), settings::Data(record.begin(), record.end()));
  HostUpdater debian(std::move(o), pool, ui);
  debian.setUserDriver(&driver);
  debian.start();
  ui.runUntilIdle();
  EXPECT_TRUE(debian.updatesFromPackageManager());
  EXPECT_FALSE(debian.canCheck().get());
  EXPECT_EQ(debian.betaPolicy().phase(), Phase::inactive());  // never required, never a notice
  // Called although canCheck() is false: the call itself must do nothing, and five clock periods
  // must pass without an answer or a request.
  debian.checkForUpdates();
  ui.advance(minutes(5));
  EXPECT_EQ(driver.answers(), 0);
  EXPECT_TRUE(feed.server.requests().empty());
  EXPECT_EQ(ui.pendingDelayedCount(), 0u);  // no clock
}

// Runs `body` as the user "nobody" (in a child process) when the test runs as root, else in place;
// the exit status of body (0: success).
int asOrdinaryUser(const std::function<int()>& body, const std::filesystem::path& own) {
  if (::geteuid() != 0) return body();
  std::filesystem::create_directories(own);
  // The walk yields what lies inside the folder but not the folder itself, which therefore gets
  // its own call afterwards.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(own))
    ::chown(entry.path().c_str(), 65534, 65534);
  ::chown(own.c_str(), 65534, 65534);
  // A process that gives up root cannot take it back, so a child does it and the test goes on as
  // root.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid() the process may no longer change it. 90 lies
    // outside the results 0 to 2 that the installer test's body returns, and _exit() keeps the
    // child from running the test program's exit handlers.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 99 stands for a child that did not exit by itself, such as one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// Where a temporary folder can be reached by every user: the first of $TMPDIR, /tmp and /var/tmp
// whose folders, up to the root, others may pass through (a private $TMPDIR of mode 0700 is not).
std::optional<std::filesystem::path> baseEveryoneReaches() {
  std::vector<std::filesystem::path> bases;
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') bases.emplace_back(tmp);
  bases.emplace_back("/tmp");
  bases.emplace_back("/var/tmp");
  for (const auto& base : bases) {
    std::error_code error;
    // Links are resolved first, so the climb checks the folders really passed through. A base that
    // does not exist is skipped.
    const auto real = std::filesystem::canonical(base, error);
    if (error) continue;
    bool reached = true;
    // Climbs from the folder to the root: for /tmp/a it checks /tmp/a, /tmp and /. The first one
    // without execute permission for others ends the climb. The break at the root is needed
    // because the root is its own parent.
    for (auto folder = real; reached; folder = folder.parent_path()) {
      const auto perms = std::filesystem::status(folder, error).permissions();
      reached = !error && (perms & std::filesystem::perms::others_exec) != std::filesystem::perms::none;
      if (folder == folder.root_path()) break;
    }
    if (reached) return real;
  }
  return std::nullopt;
}

TEST(InstallerTest, RefusesHostileArchivesAndReplacesOnlyAUserOwnedInstallation) {
  // System folders, the root and a relative path must each give a reason for refusal, whoever runs
  // the test.
  for (const char* place : {"/usr", "/usr/local", "/opt/tarnwick", "/", "relative/prefix"}) {
    EXPECT_TRUE(whyNotReplaceable(place)) << place;
  }
  // As root the installs run as "nobody", who must reach the folder.
  const auto base = ::geteuid() == 0 ? baseEveryoneReaches() : std::filesystem::temp_directory_path();
  if (!base) GTEST_SKIP() << "no temporary folder that every user can reach";
  testing::TempDir dir(*base);
  const auto home = dir / "home";
  std::filesystem::create_directories(home / "prefix/bin");
  std::ofstream(home / "prefix/bin/tarnwick") << "old";
  if (::geteuid() == 0) {
    EXPECT_TRUE(whyNotReplaceable(home / "prefix"));  // never as root
  }

  std::ofstream(dir / "good.zip", std::ios::binary)
      << testing::storedZip({{"bin/tarnwick", "new"}, {"share/a.txt", "a"}});
  // The harmless entry comes first, so an installer that copied entries as it met them would leave
  // share behind; the check on prefix/share below would catch that.
  std::ofstream(dir / "hostile.zip", std::ios::binary)
      << testing::storedZip({{"share/a.txt", "a"}, {"../escape.txt", "x"}});
  std::ofstream(dir / "absolute.zip", std::ios::binary) << testing::storedZip({{"/tmp/escape.txt", "x"}});
  std::ofstream(dir / "garbage.zip", std::ios::binary) << "not a zip";
  ::chmod(dir.path().c_str(), 0755);
  // Gives 0 for installed, 1 for the expected kind of refusal and 2 for another update error. The
  // result travels as an exit status because an exception in a forked child cannot reach the
  // parent.
  const auto outcome = [&](const char* archive) {
    return asOrdinaryUser(
        [&] {
          try {
            installArchive(dir / archive, home / "prefix");
            return 0;
          } catch (const UpdateError& error) {
            return error.kind() == UpdateError::Kind::installFailed ? 1 : 2;
          }
        },
        home);
  };
  for (const char* refused : {"hostile.zip", "absolute.zip", "garbage.zip"})
    EXPECT_EQ(outcome(refused), 1) << refused;
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(home / "prefix/share"));  // the old installation stands
  // Runs last, since it replaces the installation that the refused archives had to leave
  // untouched.
  EXPECT_EQ(outcome("good.zip"), 0);
  std::ifstream program(home / "prefix/bin/tarnwick");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(program), {}), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home), {}), 1);  // nothing left beside it
}

}  // namespace
}  // namespace tarnwick::update
