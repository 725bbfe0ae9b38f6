// HostUpdater: the application's updater driver. It decides once whether this build may update
// itself (update_configuration.h: the Debian build has no feed and no key, so it never does),
// owns the beta update policy, drives the update engine, mirrors its can-check flag for the
// interface and feeds the policy:
//  - a release found by a check — whose archive the engine has downloaded and verified — is
//    confirmed to the policy when it is a free release ("tarnwickFreeRelease" is the text "true"),
//    not information-only, has a download and passes the engine's own requirement checks;
//  - a check the user started that finds no update for a reason numbered 1…5 retires the
//    obligation; so does one whose feed or archive signature does not verify, so that a release
//    that can never be installed never keeps the reader locked (a network failure retires nothing);
//  - every 60 seconds (the UI executor's clock) and after every report the policy is refreshed.
// It also carries out the user's part of a check through an UpdateUserDriver (the windows'
// dialogs): the answer of a check the user started, the offer to install a verified release and
// the installation's outcome.
//
// The updater QA build (feed on 127.0.0.1) trusts the authority named by
// TARNWICK_TEST_UPDATE_CAFILE, as a test authority that admits no other host.
//
// Off (configuration refused): canCheck stays false, no engine, no clock; checkForUpdates() does
// nothing; `updatesFromPackageManager()` tells the menu to say so instead.
//
// Threads: everything on the UI executor's thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "runtime/observable.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"
#include "settings/settings_store.h"
#include "shell/build_identity.h"
#include "update/beta_update_policy.h"
#include "update/update_engine.h"

namespace tarnwick::update {

// What a check that found no update reports.
struct NoUpdateReport {
  bool userInitiated = false;
  int reason = 0;  // NoUpdateReason
};

// The user's side of an update: the windows implement it.
class UpdateUserDriver {
 public:
  virtual ~UpdateUserDriver() = default;
  virtual void showUpToDate() = 0;
  virtual void showCheckFailed() = 0;
  // A verified release may be installed; `answer(true)` installs it.
  virtual void offerInstall(const FeedItem& item, std::function<void(bool install)> answer) = 0;
  virtual void showInstalled(const FeedItem& item) = 0;
  virtual void showInstallFailed(bool notInstallable) = 0;
};

class HostUpdater {
 public:
  struct Options {
    std::shared_ptr<settings::SettingsStore> defaults;  // where the policy keeps its record
    shell::BuildIdentity identity = shell::BuildIdentity::current();
    UpdateSettings settings = UpdateSettings::compiled();
    net::HttpsClient::Trust trust = net::HttpsClient::Trust::system();
    std::optional<SystemFacts> system;    // by default the running machine
    std::filesystem::path stagingFolder;  // by default $XDG_CACHE_HOME/Pewterbook/Updates
    std::filesystem::path installRoot;    // by default the running program's prefix
    HostBetaUpdatePolicy::Clock now = [] { return PolicyDate::now(); };
    std::chrono::milliseconds refreshInterval{60000};
  };

  HostUpdater(Options options, runtime::TaskPool& pool, runtime::UiExecutor& executor);
  ~HostUpdater();
  HostUpdater(const HostUpdater&) = delete;
  HostUpdater& operator=(const HostUpdater&) = delete;

  HostBetaUpdatePolicy& betaPolicy() { return *policy_; }
  runtime::Observable<bool>& canCheck() { return canCheck_; }
  // True when this build does not update itself (the distribution's package manager does).
  bool updatesFromPackageManager() const { return !configured_; }

  void start();
  void stop();
  void checkForUpdates();
  void setUserDriver(UpdateUserDriver* driver) { userDriver_ = driver; }

  static bool isFreeRelease(const std::map<std::string, settings::Value>& properties);
  static bool retiresBetaObligation(const NoUpdateReport& report);

  // The engine's reports (public for tests that play the engine's part).
  void updateFound(const FeedItem& item, const std::filesystem::path& archive, bool userInitiated);
  void noUpdateFound(const NoUpdateReport& report);
  void checkFailed(UpdateError::Kind failure, bool userInitiated);

 private:
  void handle(const CheckOutcome& outcome);
  void scheduleTick();

  Options options_;
  runtime::TaskPool& pool_;
  runtime::UiExecutor& executor_;
  bool configured_ = false;
  SystemFacts system_;
  std::unique_ptr<HostBetaUpdatePolicy> policy_;
  std::unique_ptr<UpdateEngine> engine_;
  runtime::Subscription observation_;
  runtime::Observable<bool> canCheck_{false};
  std::shared_ptr<int> clock_;  // the running clock's generation; null when stopped
  UpdateUserDriver* userDriver_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick::update
