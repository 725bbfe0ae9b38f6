#include "app/app_delegate.h"

#include <QApplication>
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTabWidget>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <thread>

#include "app/app_icon.h"
#include "app/app_log.h"
#include "app/appearance.h"
#include "app/auxiliary_windows.h"
#include "app/theme_section.h"
#include "app/crash_setup.h"
#include "app/host_texts.h"
#include "app/qt_translations.h"
#include "app/quit_signals.h"
#include "app/reader_window.h"
#include "app/setup_host.h"
#include "app/shortcut_key_names.h"
#include "app/status_item.h"
#include "crash/crash_capture.h"
#include "crash/crash_controller.h"
#include "diagnostics/diagnostics_log.h"
#include "ui/crash/crash_review_window.h"
#include "ui/crash/crash_texts.h"
#include "ui/diagnostics/diagnostics_window.h"
#include "session/reader_composition.h"
#include "shell/host_branding.h"
#include "shell/build_identity.h"
#include "shell/host_l10n.h"
#include "ui/about/about_window.h"
#include "ui/help/help_view.h"
#include "ui/web_module.h"
#include "ui/indexing/indexing_pane.h"
#include "ui/library/library_pane.h"
#include "ui/settings/backup_pane.h"
#include "ui/settings/language_picker.h"
#include "ui/settings/settings_window.h"
#include "ui/engine_signal.h"
#include "ui/reader_root_host.h"
#include "ui/reader/reader_root_view.h"
#include "ui/setting_write_notice.h"
#include "ui/window_placement.h"

namespace tarnwick::app {
namespace {

// Where the WordNet download keeps its attempts: the --data folder, or the program's folder in
// $XDG_DATA_HOME named by its identifier.
std::filesystem::path downloadsRoot(const shell::ShellStorage&, const std::optional<std::filesystem::path>& dataFolder) {
  if (dataFolder) return *dataFolder;
  const auto& identity = shell::BuildIdentity::current();
  const std::string folder = identity.bundleID.value_or("com.vantor.Pewterbook");
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return std::filesystem::path(data) / folder;
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".local" / "share" / folder;
  return std::filesystem::temp_directory_path() / folder;
}

// `pane` (a hosted library or indexing pane) in the interface language, now and after every
// change of it: its page for a loading or failed reader has no view model to follow.
template <class Pane>
Pane* speakingInterfaceLanguage(Pane* pane, shell::HostLanguageController& language) {
  ui::EngineSignal::of(language.selectionUpdates(), pane)->bind(pane, [pane, &language] {
    pane->setInterfaceLocale(language.locale());
  });
  return pane;
}

}  // namespace

AppDelegate::AppDelegate(AppOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      pool_(std::make_unique<runtime::TaskPool>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u))),
      storage_(shell::shellStorage(shell::BuildIdentity::current(), options_.dataFolder, shell::Environment::process())) {
  shell::HostL10n::useSettings(storage_.application);
  auto* keyNames = new ShortcutKeyNames(this);
  QCoreApplication::installTranslator(keyNames);  // key names in menus and tooltips
  qtTexts_ = new QtTranslations(*keyNames, this);
  shell::HostLanguageController::Options languageOptions;
  languageOptions.launchLanguage = options_.language;
  language_ = std::make_unique<shell::HostLanguageController>(storage_.application, std::move(languageOptions));
  if (language_->launchLanguageRefused()) {
    // Said on the terminal too (the log's lines go to standard error).
    lifecycleLog().notice("the interface language \"{}\" is not available: the interface is in {} ({})",
                          *options_.language, shell::englishName(language_->selection()), language_->locale());
  }
  {
    const auto root = crashRootFor(options_.dataFolder).value_or(std::filesystem::temp_directory_path() / "tarnwick-crash");
    auto destination = options_.crashDestination ? options_.crashDestination : crashDestinationOfThisRun();
    crash_ = std::make_unique<crash::HostCrashController>(executor_, *pool_, root, std::move(destination));
    diagnostics_ = std::make_unique<diagnostics::HostDiagnostics>(executor_);
  }
  update::HostUpdater::Options updaterOptions;
  updaterOptions.defaults = storage_.application;
  if (options_.updater) options_.updater(updaterOptions);
  updater_ = std::make_unique<update::HostUpdater>(std::move(updaterOptions), *pool_, executor_);
  statusItem_ = new StatusItemController(options_.trayAvailable, this);
  desktop_ = new DesktopColorScheme(this);
  lookup::LookupViewModel::Options readerOptions;
  if (options_.reader) options_.reader(readerOptions);
  reader::HostContext host = storage_.reader;
  host.resumesInterruptedBuilds = true;
  reader_.emplace(std::move(host), session::makeReaderServices(executor_, *pool_, std::move(readerOptions)));
  window_ = std::make_unique<ReaderWindow>(reader_->coordinator());
  window_->restorePlace(storage_.application);
  // The setup wizard: offered each time the reader window is shown until it has been finished.
  setup_ = new SetupHost(*this, downloadsRoot(storage_, options_.dataFolder), this);
  window_->addHelpAction(setup_->menuAction());
  window_->installEventFilter(this);
  // Help › Review Crash Reports… and Save Diagnostic Report…; the review window also opens by
  // itself whenever the crash controller asks (a report found at launch, a failed capture).
  reviewCrashReports_ = window_->helpMenu()->addAction(QString());
  reviewCrashReports_->setObjectName(QStringLiteral("host.crash.review-command"));
  connect(reviewCrashReports_, &QAction::triggered, this, [this] { ui::reviewCrashReports(*crash_, crashWindow()); });
  saveDiagnosticReport_ = window_->helpMenu()->addAction(QString());
  saveDiagnosticReport_->setObjectName(QStringLiteral("host.diagnostics.command"));
  connect(saveDiagnosticReport_, &QAction::triggered, this, [this] {
    ui::placeOver(diagnosticsWindow(), window_.get());
    diagnosticsWindow().present();
  });
  new ui::CrashPresentation(*crash_, [this] {
    ui::placeOver(crashWindow(), window_.get());
    crashWindow().present();
  }, this);
  window_->setKeepsRunningOnClose([this] { return statusItem_->trayAvailable(); });
  window_->installUpdateGate(*updater_);
  statusItem_->attach(window_.get());
  connect(window_.get(), &ReaderWindow::quitRequested, this, &AppDelegate::quit);
  connect(statusItem_, &StatusItemController::quitRequested, this, &AppDelegate::quit);
  connect(window_.get(), &ReaderWindow::themeChosen, this, [this](HostTheme theme) { appearance().select(theme); });
  // A theme that could not be stored is not chosen: the View menu shows the stored one again.
  connect(&appearance(), &AppearanceController::themeChanged, window_.get(), &ReaderWindow::showTheme);
  // When the first article appears (the start-up benchmark reads this line).
  connect(window_->rootHost(), &ui::ReaderRootHost::rootViewChanged, this, [this](ui::ReaderRootView* view) {
    if (!view) return;
    // The theme and the language are the application's settings (another file with --data).
    view->writeNotice()->watch(storage_.application);
    connect(view, &ui::ReaderRootView::articleShown, this, [this] {
      if (std::exchange(firstArticleShown_, true)) return;
      const auto epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      lifecycleLog().info("first article shown (epoch ms {})", epoch.count());
      crash::refreshLoadedImages();  // the article's renderer may have loaded libraries (the web engine)
    });
  });
  registerWindows();
  ui::EngineSignal::of(language_->selectionUpdates(), this)->bind(this, [this] { applyLanguage(); });
  connect(desktop_, &DesktopColorScheme::changed, this, [this] {
    if (appearance().theme() == HostTheme::automatic) applyTheme();
  });
}

AppDelegate::~AppDelegate() {
  delete windows_;
  windows_ = nullptr;
  delete setup_;  // the setup window and controller, before the reader and the pool
  setup_ = nullptr;
  crashWindow_.reset();
  diagnosticsWindow_.reset();
  window_.reset();
  updater_.reset();
  reader_.reset();
  // What the reader's last jobs posted, then the pool's threads are joined.
  QCoreApplication::sendPostedEvents();
  pool_.reset();
  executor_.stop();
}

AppearanceController& AppDelegate::appearance() {
  if (!appearance_) {
    appearance_ = new AppearanceController(
        storage_.application,
        [this](HostTheme) {
          reader_->setColorScheme(std::nullopt);
          applyTheme();
        },
        [this](session::ReaderIconStyle style) { reader_->setIconStyle(style); }, this);
  }
  return *appearance_;
}

ui::CrashReviewWindow& AppDelegate::crashWindow() {
  if (!crashWindow_) {
    crashWindow_ = std::make_unique<ui::CrashReviewWindow>(*crash_, *language_);
    crashWindow_->addAction(window_->quitAction());  // Ctrl+Q quits from every window
  }
  return *crashWindow_;
}

ui::DiagnosticsWindow& AppDelegate::diagnosticsWindow() {
  if (!diagnosticsWindow_) {
    diagnosticsWindow_ = std::make_unique<ui::DiagnosticsWindow>(*diagnostics_, *language_);
    diagnosticsWindow_->addAction(window_->quitAction());
  }
  return *diagnosticsWindow_;
}

void AppDelegate::applyTheme() {
  applyThemeToApplication(appearance().theme(), *desktop_);
  window_->showTheme(appearance().theme());
}

void AppDelegate::applyLanguage() {
  const Qt::LayoutDirection direction = language_->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  QApplication::setLayoutDirection(direction);
  for (QWidget* window : QApplication::topLevelWidgets()) window->setLayoutDirection(direction);
  window_->setLayoutDirection(direction);
  qtTexts_->follow(language_->locale());
  window_->retranslate();
  reviewCrashReports_->setText(hostText("Review Crash Reports…"));
  saveDiagnosticReport_->setText(hostText("Save Diagnostic Report…"));
  window_->rootHost()->setInterfaceLocale(language_->locale());
  statusItem_->retranslate();
  windows_->setLayoutDirection(direction);
  windows_->retranslate();
  setup_->retranslate();
}

void AppDelegate::setSettingsPaneFactories(std::function<QWidget*(QWidget*)> library,
                                           std::function<QWidget*(QWidget*)> indexing) {
  libraryPane_ = std::move(library);
  indexingPane_ = std::move(indexing);
}

void AppDelegate::registerWindows() {
  windows_ = new AuxiliaryWindows(this);
  windows_->openOver(window_.get());
  windows_->shareAction(window_->quitAction());
  const auto name = [] { return shell::HostBranding::displayName(); };
  windows_->registerWindow(
      "settings",
      [this, name] {
        ui::SettingsWindow::Dependencies d;
        d.coordinator = reader_->coordinator();
        d.language = language_.get();
        d.generator = name();
        d.hostAppearance = [this](QWidget* parent) { return themeSection(appearance(), *language_, parent); };
        d.library = libraryPane_;
        d.indexing = indexingPane_;
        d.windowState = storage_.application;
        auto* window = new ui::SettingsWindow(std::move(d));
        window->writeNotice()->watch(storage_.application);
        return window;
      },
      [](QWidget* w) { static_cast<ui::SettingsWindow*>(w)->retranslate(); });
  windows_->registerWindow(
      "tarnwick-help",
      []() -> QWidget* {
        // Without the web module, the window says that help is unavailable.
        const auto* web = ui::WebModule::factories();
        return web != nullptr ? web->makeHelpWindow() : new ui::HelpView();
      },
      [](QWidget* w) { static_cast<ui::HelpView*>(w)->showLanguage(shell::HostL10n::selectedLanguage()); });
  windows_->registerWindow(
      "tarnwick-about",
      [this] {
        auto* about = new ui::AboutWindow();
        connect(about, &ui::AboutWindow::helpRequested, this, [this] { windows_->open("tarnwick-help"); });
        return about;
      },
      [this](QWidget* w) { static_cast<ui::AboutWindow*>(w)->retranslate(language_->locale()); });

  QAction* preferences = window_->preferencesAction();
  preferences->setEnabled(true);
  connect(preferences, &QAction::triggered, this, [this] { windows_->open("settings"); });
  QAction* about = window_->aboutAction();
  about->setEnabled(true);
  connect(about, &QAction::triggered, this, [this] { windows_->open("tarnwick-about"); });
  QAction* help = windows_->addCommand(window_->helpMenu(), "tarnwick-help",
                                       [] { return QString::fromStdString(shell::HostBranding::helpTitle()); },
                                       QKeySequence::HelpContents, window_->helpMenu()->actions().value(0));
  // Help: the help, the windows' commands, then Check for Updates… and About last.
  QMenu* helpMenu = window_->helpMenu();
  helpMenu->insertSeparator(helpMenu->actions().value(1));
  helpMenu->removeAction(window_->updatesAction());
  helpMenu->removeAction(about);
  helpMenu->addSeparator();
  helpMenu->addAction(window_->updatesAction());
  helpMenu->addAction(about);
  (void)help;

  // The library and indexing panes: tabs of the settings window and steps of the setup wizard.
  // The settings window's library page scrolls too: its list keeps room for a few rows.
  const auto libraryPane = [this](QWidget* parent) -> QWidget* {
    auto* pane = new ui::LibraryPane(reader_->coordinator(), {}, parent);
    pane->setMinimumListRows(3);
    return speakingInterfaceLanguage(pane, *language_);
  };
  setSettingsPaneFactories(libraryPane, [this](QWidget* parent) -> QWidget* {
    return speakingInterfaceLanguage(new ui::IndexingPane(reader_->coordinator(), parent), *language_);
  });
  // The wizard's page scrolls: its panes' lists keep room for several rows instead of being
  // squeezed to one at the window's default size.
  const auto setupPane = [this](std::vector<std::filesystem::path> picked, QWidget* parent) -> QWidget* {
    auto* pane = new ui::LibraryPane(reader_->coordinator(), std::move(picked), parent);
    pane->setMinimumListRows(4);
    return speakingInterfaceLanguage(pane, *language_);
  };
  setup_->setPanes({[setupPane](QWidget* parent) { return setupPane({}, parent); },
                    [setupPane](QWidget* parent, const std::filesystem::path& file) { return setupPane({file}, parent); },
                    [this](QWidget* parent) -> QWidget* {
                      return new ui::settings_panes::LanguagePicker(*language_, parent);
                    }});
  // The required update screen's buttons.
  connect(window_.get(), &ReaderWindow::backupRequested, this, [this] {
    if (auto* settings = static_cast<ui::SettingsWindow*>(windows_->open("settings"))) {
      settings->tabs()->setCurrentWidget(settings->backupPane());
    }
  });
  connect(window_.get(), &ReaderWindow::helpRequested, this, [this] { windows_->open("tarnwick-help"); });
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::Show) {
    QMetaObject::invokeMethod(this, [this] { setup_->readerShown(); }, Qt::QueuedConnection);
  }
  return QObject::eventFilter(watched, event);
}

telemetry::HostTelemetryController& AppDelegate::telemetry() {
  if (!telemetry_) {
    telemetry_ = std::make_unique<telemetry::HostTelemetryController>(
        telemetry::HostTelemetryService::unconfigured(), storage_.application,
        [this] { return reader_->activityEvents(); });
  }
  return *telemetry_;
}

void AppDelegate::didFinishLaunching() {
  crash_->start();
  updater_->start();
  // Each activation of the application re-evaluates the beta update policy.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) updater_->betaPolicy().refresh();
  });
  useInstalledIconTheme();
  if (options_.watchPortal) desktop_->watchPortal();
  appearance().start();
  if (const QIcon icon = HostIcon::appIcon(); !icon.isNull()) QApplication::setWindowIcon(icon);
  statusItem_->install();
  diagnostics_->start(reader_->diagnosticEvents());
  crash::refreshLoadedImages();  // the libraries loaded since main began (Qt's plugins)
}

void AppDelegate::activate(const QString& word) {
  if (quitting_) return;
  statusItem_->show();
  const std::string text = word.trimmed().toStdString();
  if (text.empty()) return;
  setup_->wordAsked();  // the article asked for is shown, not covered by the wizard
  reader_->lookUp(text, session::ReaderSearchMode::headword);
}

void AppDelegate::quit() {
  if (std::exchange(quitting_, true)) return;
  QuitSignals::quitStarted();
  lifecycleLog().info("quitting: the reader stops");
  window_->storePlace();  // before anything closes it
  setup_->controller().finish();
  updater_->stop();
  telemetry().stop();
  statusItem_->remove();
  diagnostics_->reset();
  crash_->cancelSend();
  reader_->deactivateAndWait([this](bool stopped) {
    if (!stopped) lifecycleLog().error("the reader did not stop within its limit; quitting anyway");
    Q_EMIT finished(0);
  });
}

}  // namespace tarnwick::app
