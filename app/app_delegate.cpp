#include "app/app_delegate.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app_icon.h"
#include "app/appearance.h"
#include "app/reader_window.h"
#include "app/status_item.h"
#include "runtime/log.h"
#include "session/reader_composition.h"
#include "ui/reader_root_host.h"
#include "ui/reader_root_view.h"

namespace tarnwick::app {

namespace {

const runtime::Logger& log() {
  static const runtime::Logger logger("org.tarnwick.app", "lifecycle");
  return logger;
}

constexpr std::string_view kAppName = "Tarnwick";
// The --data layout, shared with `dictprobe library --data DIR`.
constexpr std::string_view kStorageID = "library";
constexpr std::string_view kSettingsFolder = "settings";

std::shared_ptr<settings::SettingsStore> openStandard(const std::optional<std::filesystem::path>& folder) {
  try {
    return settings::SettingsStore::open(reader::kStandardSettingsSuite, folder);
  } catch (const std::exception& error) {
    log().error("cannot open the settings: {}", error.what());
    return nullptr;
  }
}

}  // namespace

ReaderStorage readerStorage(const std::optional<std::filesystem::path>& dataFolder) {
  ReaderStorage storage;
  if (dataFolder) {
    const std::filesystem::path settings = *dataFolder / std::string(kSettingsFolder);
    storage.reader = reader::HostContext::isolated(std::string(kAppName), std::string(kStorageID), *dataFolder, settings);
    storage.hostDefaults = openStandard(settings);
  } else {
    storage.hostDefaults = openStandard(std::nullopt);
    storage.reader.appName = std::string(kAppName);
    storage.reader.defaults = storage.hostDefaults;
  }
  return storage;
}

AppDelegate::AppDelegate(AppOptions options, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      pool_(std::make_unique<runtime::TaskPool>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u))),
      storage_(readerStorage(options_.dataFolder)) {
  statusItem_ = new StatusItemController(options_.trayAvailable, this);
  desktop_ = new DesktopColorScheme(this);
  reader_.emplace(storage_.reader, session::makeReaderServices(executor_, *pool_));
  window_ = std::make_unique<ReaderWindow>(reader_->coordinator());
  window_->setKeepsRunningOnClose([this] { return statusItem_->trayAvailable(); });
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
      log().info("first article shown (epoch ms {})", epoch.count());
    });
  });
  connect(desktop_, &DesktopColorScheme::changed, this, [this] {
    if (appearance().theme() == HostTheme::automatic) applyTheme();
  });
}

AppDelegate::~AppDelegate() {
  window_.reset();
  reader_.reset();
  // What the reader's last jobs posted, then the pool's threads are joined.
  QCoreApplication::sendPostedEvents();
  pool_.reset();
  executor_.stop();
}

AppearanceController& AppDelegate::appearance() {
  if (!appearance_) {
    appearance_ = new AppearanceController(
        storage_.hostDefaults,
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

void AppDelegate::didFinishLaunching() {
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
  log().info("quitting: the reader stops");
  statusItem_->remove();
  reader_->deactivateAndWait([this](bool stopped) {
    if (!stopped) log().error("the reader did not stop within its limit; quitting anyway");
    Q_EMIT finished(0);
  });
}

}  // namespace tarnwick::app
