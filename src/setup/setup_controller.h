// The first-launch setup wizard's state (HostSetupController): the step shown, the steps left by
// going on or by skipping, the state of the optional WordNet download, the dictionary titles the
// last step handed over, and the request to open the setup window. It decides whether the wizard
// is offered at all (only until it has once been finished: the flag "host.setup.dismissed.v1" in
// the application's settings) and moves through the steps in a fixed order:
// welcome → language → wordNet → local → ready.
//
// Bound to the UI thread: every operation is called there and every published change happens
// there. download() runs the fetch on the task pool and hands the result back to the UI
// executor; a result for an attempt that was abandoned (cancelled, superseded, the controller
// gone) is discarded (its files removed) and changes nothing. A failed attempt's state says what
// failed (downloadFailureOf the error: no connection, a wrong size or digest, a full disk …) and
// the page says it in words.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/observable.h"
#include "runtime/task_pool.h"
#include "runtime/ui_executor.h"
#include "settings/settings_store.h"
#include "setup/wordnet_download.h"

namespace tarnwick::setup {

enum class SetupStep { welcome = 0, language = 1, local = 2, wordNet = 3, ready = 4 };

// 0 … 4; none for any other number.
std::optional<SetupStep> setupStepFromRaw(int raw);
// The cards of the book page in the order shown, and the number each card shows.
inline constexpr SetupStep kCardSteps[] = {SetupStep::language, SetupStep::wordNet, SetupStep::local, SetupStep::ready};
int cardNumber(SetupStep step);  // language 1, wordNet 2, local 3, ready 4; welcome 0

struct DownloadState {
  enum class Kind { idle, downloading, downloaded, failed };
  Kind kind = Kind::idle;
  std::string attempt;          // downloading: this attempt's identifier
  std::filesystem::path file;   // downloaded: the stored WordNet file
  DownloadFailure failure = DownloadFailure::connection;  // failed: what failed
  static DownloadState idle() { return {}; }
  static DownloadState failed(DownloadFailure failure = DownloadFailure::connection) {
    return {Kind::failed, {}, {}, failure};
  }
  bool operator==(const DownloadState&) const = default;
};

inline constexpr std::string_view kSetupDismissedKey = "host.setup.dismissed.v1";

class HostSetupController {
 public:
  // One attempt; blocks; may throw (any error means a failed attempt).
  using Fetch = std::function<SetupDownload(std::stop_token)>;

  HostSetupController(std::shared_ptr<settings::SettingsStore> defaults, Fetch fetch, runtime::UiExecutor& ui,
                      runtime::TaskPool& pool = runtime::TaskPool::shared());
  ~HostSetupController();
  HostSetupController(const HostSetupController&) = delete;
  HostSetupController& operator=(const HostSetupController&) = delete;

  runtime::Observable<std::optional<SetupStep>> step;
  runtime::Observable<DownloadState> downloadState;
  runtime::Observable<std::set<SetupStep>> completed;
  runtime::Observable<std::set<SetupStep>> skipped;
  runtime::Observable<std::vector<std::string>> dictionaryTitles;
  runtime::Observable<bool> shouldPresent;

  // Offers the wizard if it has never been finished (welcome, and a request to open the window).
  void firstLaunch();
  // Leaves the current step (completed, or skipped), stores the titles and goes on; finishes on
  // the last step. Nothing while the wizard is not running.
  void advance(std::vector<std::string> titles, bool skip);
  // Starts one WordNet download attempt (only on the wordNet step, only from idle or failed).
  void download();
  // Abandons a running attempt (downloading → idle); downloaded and failed stay.
  void cancel();
  // Ends the wizard and records that it has been finished.
  void finish();
  // Whether the user may go to `target` directly (the cards' "Edit" buttons).
  bool isAvailable(SetupStep target) const;

  // The views' own writes: the greeting's start button, a card's "Edit", the menu command.
  void start();                      // cancel(); welcome into completed; step = language
  void edit(SetupStep target);       // when still available: cancel(); step = target
  // The menu command: cancel(); step = welcome; shouldPresent ends false. `titles` are the
  // library's dictionaries as it is now: a wizard reopened in a later run, or after the library
  // changed, counts and lists what the user has, not what an earlier review saw (or nothing).
  void reopen(std::vector<std::string> titles);

  bool isDismissed() const;

 private:
  std::shared_ptr<settings::SettingsStore> defaults_;
  Fetch fetch_;
  runtime::UiExecutor& ui_;
  runtime::TaskPool& pool_;
  runtime::TaskHandle task_;
  bool hasTask_ = false;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // weakly held by running attempts
};

}  // namespace tarnwick::setup
