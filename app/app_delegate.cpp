#include "app/app_delegate.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app_icon.h"
#include "app/app_log.h"
#include "app/appearance.h"
#include "app/reader_window.h"
#include "app/status_item.h"
#include "session/reader_composition.h"
#include "shell/host_l10n.h"
#include "ui/engine_signal.h"
#include "ui/reader_root_host.h"
#include "ui/reader/reader_root_view.h"

namespace tarnwick::app {

AppDelegate::AppDelegate(AppOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      pool_(std::make_unique<runtime::TaskPool>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u))),
      storage_(shell::shellStorage(shell::BuildIdentity::current(), options_.dataFolder, shell::Environment::process())) {
  shell::HostL10n::useSettings(storage_.application);
  shell::HostLanguageController::Options languageOptions;
  languageOptions.launchLanguage = options_.language;
  languageOptions.report = [](const settings::SettingWriteFailure&) {
    lifecycleLog().error("cannot store the interface language");
  };
  language_ = std::make_unique<shell::HostLanguageController>(storage_.application, std::move(languageOptions));
  update::HostUpdater::Options updaterOptions;
  updaterOptions.defaults = storage_.application;
  if (options_.updater) options_.updater(updaterOptions);
  updater_ = std::make_unique<update::HostUpdater>(std::move(updaterOptions), *pool_, executor_);
  statusItem_ = new StatusItemController(options_.trayAvailable, this);
  desktop_ = new DesktopColorScheme(this);
  reader_.emplace(storage_.reader, session::makeReaderServices(executor_, *pool_));
  window_ = std::make_unique<ReaderWindow>(reader_->coordinator());
  window_->setKeepsRunningOnClose([this] { return statusItem_->trayAvailable(); });
  window_->installUpdateGate(*updater_);
  statusItem_->attach(window_.get());
  connect(window_.get(), &ReaderWindow::quitRequested, this, &AppDelegate::quit);
  connect(statusItem_, &StatusItemController::quitRequested, this, &AppDelegate::quit);
  connect(window_.get(), &ReaderWindow::themeChosen, this, [this](HostTheme theme) { appearance().select(theme); });
  // When the first article appears (the start-up benchmark reads this line).
  connect(window_->rootHost(), &ui::ReaderRootHost::rootViewChanged, this, [this](ui::ReaderRootView* view) {
    if (!view) return;
    connect(view, &ui::ReaderRootView::articleShown, this, [this] {
      if (std::exchange(firstArticleShown_, true)) return;
      const auto epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::system_clock::now().time_since_epoch());
      lifecycleLog().info("first article shown (epoch ms {})", epoch.count());
    });
  });
  ui::EngineSignal::of(language_->selectionUpdates(), this)->bind(this, [this] { applyLanguage(); });
  connect(desktop_, &DesktopColorScheme::changed, this, [this] {
    if (appearance().theme() == HostTheme::automatic) applyTheme();
  });
}

AppDelegate::~AppDelegate() {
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

void AppDelegate::applyTheme() {
  applyThemeToApplication(appearance().theme(), *desktop_);
  window_->showTheme(appearance().theme());
}

void AppDelegate::applyLanguage() {
  const Qt::LayoutDirection direction = language_->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
  QApplication::setLayoutDirection(direction);
  for (QWidget* window : QApplication::topLevelWidgets()) window->setLayoutDirection(direction);
  window_->setLayoutDirection(direction);
  window_->retranslate();
  window_->rootHost()->setInterfaceLocale(language_->locale());
  statusItem_->retranslate();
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
}

void AppDelegate::activate(const QString& word) {
  if (quitting_) return;
  statusItem_->show();
  const std::string text = word.trimmed().toStdString();
  if (!text.empty()) reader_->lookUp(text, session::ReaderSearchMode::headword);
}

void AppDelegate::quit() {
  if (std::exchange(quitting_, true)) return;
  lifecycleLog().info("quitting: the reader stops");
  updater_->stop();
  telemetry().stop();
  statusItem_->remove();
  reader_->deactivateAndWait([this](bool stopped) {
    if (!stopped) lifecycleLog().error("the reader did not stop within its limit; quitting anyway");
    Q_EMIT finished(0);
  });
}

}  // namespace tarnwick::app
