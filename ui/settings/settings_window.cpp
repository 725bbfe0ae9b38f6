#include "ui/settings/settings_window.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "session/reader_coordinator.h"
#include "shell/language_controller.h"
#include "ui/engine_signal.h"
#include "ui/settings/backup_pane.h"
#include "ui/settings/language_picker.h"
#include "ui/settings/preference_panes.h"
#include "ui/setting_write_notice.h"

namespace tarnwick::ui {

using namespace settings_panes;

namespace {

// The symbol of each pane's tab (freedesktop icon names), in the order of the keys.
constexpr const char* kPaneIcons[] = {"preferences-desktop-theme", "preferences-other", "accessories-dictionary",
                                      "drive-harddisk", "document-save"};

QWidget* placeholder(const char* key, QWidget* parent) {
  auto* pane = new QWidget(parent);
  auto* column = new QVBoxLayout(pane);
  auto* label = new QLabel(settingsText(key, std::string()), pane);
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(label);
  return pane;
}

// The screen area the window may take: the one it opens on (the primary one before it shows).
std::optional<shell::WindowSize> availableScreen(const QWidget& window) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const QSize area = screen->availableGeometry().size();
  return shell::WindowSize{area.width(), area.height()};
}

}  // namespace

SettingsWindow::SettingsWindow(Dependencies dependencies, QWidget* parent)
    : QWidget(parent, Qt::Window), dependencies_(std::move(dependencies)) {
  setObjectName("settings");
  setMinimumSize(kSettingsWindowMinimum.width, kSettingsWindowMinimum.height);
  storedSize_ = shell::readWindowSize(dependencies_.windowState.get(), kSettingsWindowSizeKeys,
                                      {kSettingsWindowMinimum, kSettingsWindowMinimum, availableScreen(*this)});
  resize(storedSize_.width, storedSize_.height);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  tabs_ = new QTabWidget(this);
  tabs_->setDocumentMode(true);
  column->addWidget(tabs_);
  const auto defaults = dependencies_.coordinator ? dependencies_.coordinator->host().defaults : nullptr;
  writeNotice_ = new SettingWriteNotice(
      [language = dependencies_.language] { return language ? language->locale() : std::string(); }, this);
  writeNotice_->setContentsMargins(8, 0, 8, 0);
  writeNotice_->watch(defaults);
  column->addWidget(writeNotice_);

  auto* host = new QWidget();
  auto* hostColumn = new QVBoxLayout(host);
  hostColumn->setContentsMargins(0, 0, 0, 0);
  if (dependencies_.hostAppearance) {
    if (QWidget* sections = dependencies_.hostAppearance(host)) hostColumn->addWidget(sections);
  }
  if (dependencies_.language) {
    picker_ = new LanguagePicker(*dependencies_.language, host);
    hostColumn->addWidget(picker_);
  }
  // The preference panes are forms of the reader's sections (the host's own above Appearance's);
  // the others are the panes as they come.
  for (const SettingsPaneKey key : settings::kAllPaneKeys) {
    QWidget* pane = settings::isPreferencePane(key) ? preferencePane(key, host) : completePane(key);
    pane->setObjectName(QString::fromLatin1(settings::identifierOf(key)));
    tabs_->addTab(pane, QIcon::fromTheme(kPaneIcons[static_cast<int>(key)]), QString());
  }
  if (dependencies_.language) {
    EngineSignal::of(dependencies_.language->selectionUpdates(), this)->bind(this, [this] { retranslate(); });
  }
  retranslate();
}

QWidget* SettingsWindow::preferencePane(SettingsPaneKey key, QWidget* hostSections) {
  const auto defaults = dependencies_.coordinator ? dependencies_.coordinator->host().defaults : nullptr;
  if (key == SettingsPaneKey::appearance) return appearance_ = new AppearancePane(defaults, hostSections, tabs_);
  return behaviour_ = new BehaviourPane(defaults, tabs_);
}

QWidget* SettingsWindow::completePane(SettingsPaneKey key) {
  switch (key) {
    case SettingsPaneKey::library: {
      if (!dependencies_.library) return placeholder("The library pane is not available.", tabs_);
      // The pane's rows need more height than the window's smallest size leaves: its page
      // scrolls (Tab brings the control it reaches into view) rather than squeezing every row.
      // Only down: every row fits the page's width (long texts wrap or are cut with the whole
      // text in their tooltip), and a page laid out before its first showing would otherwise
      // flash a sideways bar for the size it had then.
      auto* page = new QScrollArea(tabs_);
      page->setFocusPolicy(Qt::NoFocus);  // no Tab stop that could show nothing: its controls are the stops
      page->setFrameShape(QFrame::NoFrame);
      page->setWidgetResizable(true);
      page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      page->setWidget(dependencies_.library(page));
      return page;
    }
    case SettingsPaneKey::indexing:
      return dependencies_.indexing ? dependencies_.indexing(tabs_)
                                    : placeholder("The indexing pane is not available.", tabs_);
    default:
      return backup_ = new BackupPane(dependencies_.coordinator, dependencies_.generator, tabs_);
  }
}

SettingsWindow::~SettingsWindow() {
  if (isVisible()) storeSize();  // the application quits with the window open
}

void SettingsWindow::retranslate() {
  const std::string locale = dependencies_.language ? dependencies_.language->locale() : std::string();
  if (dependencies_.language) {
    setLayoutDirection(dependencies_.language->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  }
  setWindowTitle(settingsText("Settings", locale));
  for (const SettingsPaneKey key : settings::kAllPaneKeys) {
    tabs_->setTabText(static_cast<int>(key), QString::fromStdString(settings::paneTitle(key, locale)));
  }
  fitTabTitles();
  appearance_->retranslate(locale);
  behaviour_->retranslate(locale);
  backup_->retranslate(locale);
  if (picker_) picker_->retranslate();
  writeNotice_->retranslate();
}

void SettingsWindow::fitTabTitles() {
  const QMargins margins = layout()->contentsMargins();
  int needed = std::max(kSettingsWindowMinimum.width, tabs_->tabBar()->sizeHint().width() + margins.left() + margins.right());
  if (const auto screen = availableScreen(*this)) needed = std::min(needed, screen->width);
  setMinimumWidth(needed);
  if (width() < needed) resize(needed, height());
}

void SettingsWindow::showPane(SettingsPaneKey key) { tabs_->setCurrentIndex(static_cast<int>(key)); }

void SettingsWindow::hideEvent(QHideEvent* event) {
  storeSize();  // closing the window hides it
  QWidget::hideEvent(event);
}

void SettingsWindow::storeSize() {
  const shell::WindowSize shown{width(), height()};
  if (shown == storedSize_) return;
  // A size the store cannot write is kept for this run only; the notice line says why.
  if (shell::writeWindowSize(dependencies_.windowState.get(), kSettingsWindowSizeKeys, shown)) storedSize_ = shown;
}

}  // namespace tarnwick::ui
