/*
 * Joins the update engine to the beta policy and to the user driver that shows results. The
 * constructor settles whether updating is configured; only then does start() build an engine,
 * mirror its canCheck and begin the periodic policy refresh. handle() sends each outcome to one of
 * three handlers, which bring the policy up to date first and speak to the user driver only when
 * the user asked for the check. Callbacks that may arrive late look at alive_ before they use the
 * object.
 */
#include "update/updater.h"

#include <cstdlib>

#include "settings/settings_store.h"
#include "update/installer.h"

namespace tarnwick::update {
namespace fs = std::filesystem;
namespace {

// A relative XDG_CACHE_HOME is ignored, as if it were unset. With HOME "/home/a" the base is
// "/home/a/.cache"; without an absolute HOME either, the path is empty.
fs::path defaultStagingFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  fs::path base = cache && *cache == '/' ? fs::path(cache) : fs::path();
  if (base.empty()) {
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return {};
    base = fs::path(home) / ".cache";
  }
  return base / std::string(settings::kProductFolder) / "Updates";
}

}  // namespace

HostUpdater::HostUpdater(Options options, runtime::TaskPool& pool, runtime::UiExecutor& executor)
    : options_(std::move(options)), pool_(pool), executor_(executor) {
  configured_ = acceptsConfiguration(options_.settings, options_.identity);
  // The updater QA build serves its feed on 127.0.0.1 with a throw-away authority; a test
  // authority trusts only that address, so nothing else can be reached with it.
  if (configured_ && options_.trust.caFile.empty() &&
      options_.identity.bundleID == kUpdaterQualityAssuranceID) {
    // The variable is read only for an accepted updater QA build with no CA file in its options,
    // so a release build ignores it, as is a relative path here.
    if (const char* caFile = std::getenv("TARNWICK_TEST_UPDATE_CAFILE"); caFile && *caFile == '/') {
      options_.trust = net::HttpsClient::Trust::testAuthority(caFile);
    }
  }
  HostBetaUpdatePolicy::Options policy;
  policy.defaults = options_.defaults;
  // A build without a number counts as version "0", both for the policy and for the system facts
  // read below.
  policy.version = options_.identity.buildNumber.empty() ? "0" : options_.identity.buildNumber;
  policy.enabled = !options_.identity.isDevelopment();
  policy.updatesConfigured = configured_;
  policy.graceDays = 30;
  policy.now = options_.now;
  // Has to come before the policy options are moved away, since it reads policy.version. Facts
  // given in the options replace the detected ones entirely, including the running version.
  system_ = options_.system.value_or(SystemFacts::current(policy.version));
  policy_ = std::make_unique<HostBetaUpdatePolicy>(std::move(policy));
}

HostUpdater::~HostUpdater() {
  *alive_ = false;
  stop();
}

void HostUpdater::start() {
  if (engine_ || !configured_) return;
  UpdateEngine::Options engine;
  engine.settings = options_.settings;
  engine.trust = options_.trust;
  engine.system = system_;
  engine.stagingFolder = options_.stagingFolder.empty() ? defaultStagingFolder() : options_.stagingFolder;
  engine.installRoot = options_.installRoot.empty() ? runningInstallRoot() : options_.installRoot;
  engine_ = std::make_unique<UpdateEngine>(std::move(engine), pool_, executor_,
                                           [this](const CheckOutcome& outcome) { handle(outcome); });
  // Subscribed before the engine starts, because start() sets canCheck to true and that change has
  // to reach canCheck_.
  observation_ = engine_->canCheck().subscribe([this](bool can) { canCheck_.set(can); });
  engine_->start();
  clock_ = std::make_shared<int>(0);
  scheduleTick();
}

// Each tick refreshes the policy and posts the next one. A posted tick is not cancelled: it holds
// clock_ only weakly, so once stop() drops the token the pending tick returns and the chain ends.
void HostUpdater::scheduleTick() {
  std::weak_ptr<int> clock = clock_;
  std::weak_ptr<bool> alive = alive_;
  executor_.postAfter(options_.refreshInterval, [this, clock, alive] {
    const auto live = alive.lock();
    if (!live || !*live || !clock.lock()) return;
    policy_->refresh();
    scheduleTick();
  });
}

// Ends the periodic refresh only; the engine stays, and a running check still reports.
void HostUpdater::stop() { clock_.reset(); }

void HostUpdater::checkForUpdates() {
  if (!canCheck_.get() || !engine_) return;
  engine_->check(/*userInitiated=*/true);
}

// Only the exact text "true" counts; "True" or "1" does not.
bool HostUpdater::isFreeRelease(const std::map<std::string, settings::Value>& properties) {
  const auto found = properties.find("tarnwickFreeRelease");
  if (found == properties.end()) return false;
  const std::string* text = found->second.get<std::string>();
  return text && *text == "true";
}

// The range relies on the numbers of NoUpdateReason: unknown (0) and cannotUpdateFromVersion (6)
// fall outside it and keep the obligation.
bool HostUpdater::retiresBetaObligation(const NoUpdateReport& report) {
  return report.userInitiated && report.reason >= 1 && report.reason <= 5;
}

void HostUpdater::updateFound(const FeedItem& item, const fs::path& archive, bool userInitiated) {
  // The policy hears of a release only if it could really be installed here: marked free, not an
  // announcement, with a verified archive and its requirements met. This happens whether or not
  // the user started the check.
  const bool qualifies = isFreeRelease(item.properties) && !item.informationOnly && item.archive &&
                         !archive.empty() && !failedRequirement(item, system_);
  if (qualifies) policy_->confirmed(item.version);
  policy_->refresh();
  if (!userInitiated || !userDriver_) return;
  // An announcement offers nothing to install, so the user is told the program is up to date.
  if (item.informationOnly || archive.empty()) {
    userDriver_->showUpToDate();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // The answer can come long after this call, so the callback owns copies of the item and the
  // path, and checks that this object still lives before using it. The installation's own callback
  // repeats the check for the same reason.
  userDriver_->offerInstall(item, [this, alive, item, archive](bool install) {
    const auto live = alive.lock();
    if (!live || !*live || !install || !engine_) return;
    engine_->install(archive, [this, alive, item](std::optional<UpdateError> failure) {
      const auto still = alive.lock();
      if (!still || !*still || !userDriver_) return;
      if (failure) {
        userDriver_->showInstallFailed(failure->kind() == UpdateError::Kind::notInstallable);
      } else {
        userDriver_->showInstalled(item);
      }
    });
  });
}

void HostUpdater::noUpdateFound(const NoUpdateReport& report) {
  // Retired before the refresh, so the refresh already works without the obligation.
  if (retiresBetaObligation(report)) policy_->retireObligation();
  policy_->refresh();
  if (report.userInitiated && userDriver_) userDriver_->showUpToDate();
}

void HostUpdater::checkFailed(UpdateError::Kind failure, bool userInitiated) {
  // A release whose feed or archive does not verify can never be installed: when the user asks for
  // it, its obligation goes rather than keep the reader locked. A network failure retires nothing
  // (reconnect and try again).
  if (userInitiated &&
      (failure == UpdateError::Kind::feedSignature || failure == UpdateError::Kind::archiveSignature)) {
    policy_->retireObligation();
  }
  policy_->refresh();
  if (userInitiated && userDriver_) userDriver_->showCheckFailed();
}

void HostUpdater::handle(const CheckOutcome& outcome) {
  switch (outcome.kind) {
    case CheckOutcome::Kind::found:
      // runCheck sets the item whenever it reports found, so the dereference holds.
      updateFound(*outcome.item, outcome.archive, outcome.userInitiated);
      break;
    case CheckOutcome::Kind::noUpdate:
      noUpdateFound({outcome.userInitiated, static_cast<int>(outcome.reason)});
      break;
    case CheckOutcome::Kind::failed:
      // The fallback is a kind that retires nothing.
      checkFailed(outcome.failure.value_or(UpdateError::Kind::feedUnreadable), outcome.userInitiated);
      break;
  }
}

}  // namespace tarnwick::update
