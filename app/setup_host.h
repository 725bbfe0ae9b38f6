// SetupHost: the application's side of the setup wizard. Owns the one setup controller (created
// first among the wizard's pieces, with the application's settings and the real WordNet fetch),
// the setup window (made when first opened, single instance, raised when opened again), the
// presentation rule (each time the reader window is shown, the controller's firstLaunch(); a
// request to present opens the window once and is cleared) and the Help menu's "Setup Wizard…"
// action (reopens the wizard at the greeting, cancelling a running download).
//
// Seams for the lead: `Panes` fills the wizard's library pane (local step) and import pane
// (WordNet step) with the library management pane once that pane exists; until then the window
// shows empty frames there.
#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "setup/setup_controller.h"
#include "ui/setup/setup_window.h"

namespace tarnwick::app {

class AppDelegate;

// A WordNet licence notice shipped in the program's resources ("LICENSE.md", the published
// licence file byte for byte, or "WNDB_License.txt"), as the download stores it beside the file;
// nothing for another name.
std::optional<std::string> shippedWordNetNotice(std::string_view name);

class SetupHost final : public QObject {
  Q_OBJECT
 public:
  struct Panes {
    std::function<QWidget*(QWidget* parent)> libraryPane;
    std::function<QWidget*(QWidget* parent, const std::filesystem::path& file)> importPane;
    std::function<QWidget*(QWidget* parent)> languagePicker;
  };

  // `downloadsRoot`: the data folder whose "Downloads" holds the WordNet attempts.
  SetupHost(AppDelegate& delegate, std::filesystem::path downloadsRoot, QObject* parent = nullptr);
  ~SetupHost() override;

  setup::HostSetupController& controller() { return *controller_; }
  QAction* menuAction() const { return menuAction_; }
  // The open setup window, or null.
  ui::setup::SetupWindow* window() const { return window_; }
  void setPanes(Panes panes) { panes_ = std::move(panes); }

  // Each time the reader window is shown: the wizard is offered (the controller's firstLaunch())
  // once the reader's library is restored, and only when it is empty and no word was asked for
  // since the start (a word the command line or a later start hands over is shown, never covered).
  void readerShown();
  void wordAsked() { wordAsked_ = true; }
  // Whether the offer of the last showing has been decided (tests wait for it).
  bool launchOfferSettled() const { return offerWatch_.isNull(); }
  void openWindow();
  void retranslate();

 private:
  void focusReader();
  AppDelegate& delegate_;
  std::unique_ptr<setup::HostSetupController> controller_;
  QPointer<ui::setup::SetupWindow> window_;
  QAction* menuAction_;
  Panes panes_;
  // The files of registered dictionaries, copied on the UI thread when an attempt starts, read by
  // the attempt on the task pool.
  struct Registered {
    std::mutex mutex;
    bool known = false;
    std::set<std::filesystem::path> files;
  };
  std::shared_ptr<Registered> registered_ = std::make_shared<Registered>();
  void offerOverEmptyLibrary();

  bool wordAsked_ = false;
  QPointer<QObject> offerWatch_;  // follows the reader's lifecycle until the offer is decided
  runtime::Subscription downloadWatch_;
  runtime::Subscription presentWatch_;
};

}  // namespace tarnwick::app
