// AppDelegate: owns every long-lived service of the application and creates, starts and stops
// them in a fixed order.
//
// Creation (constructor): the UI executor over the Qt event loop and the task pool; the storage
// context (by build identity, or --data); the interface-language controller over the
// application's settings; the updater with its beta update policy; the status item (not yet installed); the reader facade (creating it
// opens no file); the reader window, in the interface language.
// Start (didFinishLaunching): the updater (off in the Debian build), the appearance (stored theme and icon style applied once), the
// application icon, the status item.
// Stop (quit): the one road out — File › Quit, the status item's Quit, SIGTERM and SIGINT, and
// closing the window where there is no tray all come here. The updater's clock stops and the
// usage-statistics controller is stopped (made first if need be). The status item goes, then the
// reader is deactivated with its bounded wait (its history cursor and selection written, its
// index builds stopped), then finished(0) asks the event loop to end. The destructor releases the
// reader and joins the task pool, so no worker thread outlives the delegate.
#pragma once

#include <QEvent>
#include <QAction>
#include <QObject>
#include <QWidget>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "lookup/lookup_view_model.h"
#include "runtime/task_pool.h"
#include "session/reader_facade.h"
#include "shell/language_controller.h"
#include "shell/storage_context.h"
#include "crash/crash_destination.h"
#include "telemetry/host_telemetry.h"
#include "ui/qt_executor.h"
#include "update/updater.h"

namespace tarnwick::crash {
class HostCrashController;
}
namespace tarnwick::diagnostics {
class HostDiagnostics;
}
namespace tarnwick::ui {
class CrashReviewWindow;
class DiagnosticsWindow;
}

namespace tarnwick::app {

class AppearanceController;
class AuxiliaryWindows;
class DesktopColorScheme;
class QtTranslations;
class ReaderWindow;
class SetupHost;
class StatusItemController;

struct AppOptions {
  // --data DIR: the library, indexes and settings live under DIR (DIR/library, DIR/settings, the
  // layout of `dictprobe library --data DIR`). None: the user's default places.
  std::optional<std::filesystem::path> dataFolder;
  // Whether the desktop shows tray icons; by default asked of Qt (tests inject it).
  std::function<bool()> trayAvailable;
  // Watch the desktop portal's colour scheme (off in tests that set the preference themselves).
  bool watchPortal = true;
  // --language CODE: the interface language chosen at launch (stored, as if picked).
  std::optional<std::string> language;
  // Tests only: the crash destination (the loopback test receiver); none: the build's own, which
  // the Debian build does not have (crashDestinationOfThisRun()).
  std::optional<crash::HostCrashDestination> crashDestination;
  // Adjusts the updater's options before it is made (tests: a QA build's loopback feed, a clock).
  std::function<void(update::HostUpdater::Options&)> updater;
  // Tests only: adjusts the reader's look-up options before it is made (a registry opener that
  // holds the start, so a test sees the window while the library restores).
  std::function<void(lookup::LookupViewModel::Options&)> reader;
};


class AppDelegate final : public QObject {
  Q_OBJECT

 public:
  explicit AppDelegate(AppOptions options, QObject* parent = nullptr);
  ~AppDelegate() override;

  void didFinishLaunching();
  // The platform's activation: shows the reader window and, with a word, looks it up (the
  // facade's external look-up).
  void activate(const QString& word);
  void quit();
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool isQuitting() const { return quitting_; }

  session::DictionaryReader& reader() { return *reader_; }
  ReaderWindow& readerWindow() { return *window_; }
  StatusItemController& statusItem() { return *statusItem_; }
  AppearanceController& appearance();
  DesktopColorScheme& desktopColorScheme() { return *desktop_; }
  const shell::ShellStorage& storage() const { return storage_; }
  shell::HostLanguageController& language() { return *language_; }
  runtime::TaskPool& pool() { return *pool_; }
  // The single-instance windows besides the reader window, and their menu commands.
  AuxiliaryWindows& windows() { return *windows_; }
  // The Library and Indexing tabs of the settings window (their panes live elsewhere); set
  // before the settings window is first opened.
  void setSettingsPaneFactories(std::function<QWidget*(QWidget*)> library, std::function<QWidget*(QWidget*)> indexing);
  runtime::UiExecutor& executor() { return executor_; }
  SetupHost& setup() { return *setup_; }
  crash::HostCrashController& crashController() { return *crash_; }
  diagnostics::HostDiagnostics& diagnostics() { return *diagnostics_; }
  ui::CrashReviewWindow& crashWindow();
  ui::DiagnosticsWindow& diagnosticsWindow();
  QAction* reviewCrashReportsAction() const { return reviewCrashReports_; }
  QAction* saveDiagnosticReportAction() const { return saveDiagnosticReport_; }
  update::HostUpdater& updater() { return *updater_; }
  // Made on first use (the settings window, or the quit); unconfigured in this build.
  telemetry::HostTelemetryController& telemetry();

 Q_SIGNALS:
  // The shutdown has ended; the event loop may end with this status.
  void finished(int exitCode);

 private:
  void applyTheme();
  // Titles, menus, the tray's texts, the reader's locale and the layout direction of every window
  // in the selected interface language.
  void applyLanguage();
  // The settings, help and about windows and their commands in the reader window's menus.
  void registerWindows();

  AppOptions options_;
  // Declared first: destroyed last, after everything that posts to them.
  ui::QtUiExecutor executor_;
  std::unique_ptr<runtime::TaskPool> pool_;
  shell::ShellStorage storage_;
  std::unique_ptr<shell::HostLanguageController> language_;
  // Crash reports and diagnostics: made before the reader; the controller starts first at launch.
  std::unique_ptr<crash::HostCrashController> crash_;
  std::unique_ptr<diagnostics::HostDiagnostics> diagnostics_;
  std::unique_ptr<ui::CrashReviewWindow> crashWindow_;
  std::unique_ptr<ui::DiagnosticsWindow> diagnosticsWindow_;
  QAction* reviewCrashReports_ = nullptr;
  QAction* saveDiagnosticReport_ = nullptr;
  std::unique_ptr<update::HostUpdater> updater_;
  std::unique_ptr<telemetry::HostTelemetryController> telemetry_;
  StatusItemController* statusItem_;
  QtTranslations* qtTexts_;  // Qt's own texts in the interface language
  DesktopColorScheme* desktop_;
  std::optional<session::DictionaryReader> reader_;
  AppearanceController* appearance_ = nullptr;
  std::unique_ptr<ReaderWindow> window_;
  AuxiliaryWindows* windows_ = nullptr;
  std::function<QWidget*(QWidget*)> libraryPane_;
  std::function<QWidget*(QWidget*)> indexingPane_;
  SetupHost* setup_ = nullptr;
  bool quitting_ = false;
  bool firstArticleShown_ = false;
};

}  // namespace tarnwick::app
