// UpdateEngine: our own small self-updater, the platform piece the updater driver (updater.h)
// drives. It reads the signed feed over https, picks the newest release that runs here, downloads
// its archive and verifies the archive's Ed25519 signature, and only then reports the release as
// found; on request it installs a verified archive over a user-owned installation (installer.h).
//
// A check, on the task pool:
//  1. the feed (at most 1 MiB) is fetched through the program's https client and its signature
//     verified (update_feed.h) — an unreachable, unreadable or unsigned feed ends the check as
//     failed;
//  2. selectUpdate picks the release; none gives "no update" with its reason;
//  3. the chosen release's archive is downloaded into the staging folder with exactly its declared
//     length (more or fewer bytes fail) and its signature verified over the whole file; a release
//     without a signed archive, a wrong length or a wrong signature ends the check as failed and
//     the file is deleted;
//  4. the release is reported as found, with its verified archive.
// Outcomes are delivered on the UI executor. `canCheck` is false until start() and while a check
// or an installation runs. Automatic checks are off: a check runs only when asked. Nothing here
// runs an installer or any program.
//
// Threads: construct, start, check, install and destroy on the UI executor's thread; the work runs
// on the pool. Destroying the engine cancels running work (its outcome is then dropped).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "net/https_client.h"
#include "runtime/observable.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"
#include "update/update_configuration.h"
#include "update/update_feed.h"

namespace tarnwick::update {

struct CheckOutcome {
  enum class Kind { found, noUpdate, failed };
  Kind kind = Kind::failed;
  bool userInitiated = false;
  std::optional<FeedItem> item;                     // found
  std::filesystem::path archive;                    // found: the verified archive
  NoUpdateReason reason = NoUpdateReason::unknown;  // noUpdate
  std::optional<UpdateError::Kind> failure;         // failed
};

class UpdateEngine {
 public:
  struct Options {
    UpdateSettings settings;  // an accepted configuration (update_configuration.h)
    net::HttpsClient::Trust trust = net::HttpsClient::Trust::system();
    SystemFacts system;
    std::filesystem::path stagingFolder;  // where verified archives wait
    std::filesystem::path installRoot;    // the installation installs replace
  };

  UpdateEngine(Options options, runtime::TaskPool& pool, runtime::UiExecutor& executor,
               std::function<void(const CheckOutcome&)> onOutcome);
  ~UpdateEngine();
  UpdateEngine(const UpdateEngine&) = delete;
  UpdateEngine& operator=(const UpdateEngine&) = delete;

  runtime::Observable<bool>& canCheck() { return canCheck_; }
  void start();
  // Starts a check; does nothing while canCheck is false.
  void check(bool userInitiated);
  // Installs a verified archive; `done` gets nothing on success or the failure (on the UI thread).
  void install(const std::filesystem::path& archive, std::function<void(std::optional<UpdateError>)> done);

  // The check's work, synchronously (the pool runs it); throws UpdateError or net::NetError.
  static CheckOutcome runCheck(const Options& options, bool userInitiated, std::stop_token stop);

 private:
  Options options_;
  runtime::TaskPool& pool_;
  runtime::UiExecutor& executor_;
  std::function<void(const CheckOutcome&)> onOutcome_;
  runtime::Observable<bool> canCheck_{false};
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::stop_source stop_;
};

}  // namespace tarnwick::update
