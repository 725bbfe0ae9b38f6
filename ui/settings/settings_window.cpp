#include "ui/settings/settings_window.h"

#include <QIcon>
#include <QLabel>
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

struct PaneRow {
  SettingsPaneKey key;
  const char* identifier;
  const char* title;
  const char* icon;
};
constexpr PaneRow kPanes[] = {
    {SettingsPaneKey::appearance, "dictionary.appearance", "Appearance", "preferences-desktop-theme"},
    {SettingsPaneKey::behavior, "dictionary.behavior", "Behavior", "preferences-other"},
    {SettingsPaneKey::library, "dictionary.library", "Library", "accessories-dictionary"},
    {SettingsPaneKey::indexing, "dictionary.indexing", "Indexing", "drive-harddisk"},
    {SettingsPaneKey::backup, "dictionary.backup", "Backup", "document-save"},
};

QWidget* placeholder(const char* key, QWidget* parent) {
  auto* pane = new QWidget(parent);
  auto* column = new QVBoxLayout(pane);
  auto* label = new QLabel(settingsText(key, std::string()), pane);
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(label);
  return pane;
}

}  // namespace

const char* identifierOf(SettingsPaneKey key) { return kPanes[static_cast<int>(key)].identifier; }

SettingsWindow::SettingsWindow(Dependencies dependencies, QWidget* parent)
    : QWidget(parent, Qt::Window), dependencies_(std::move(dependencies)) {
  setObjectName("settings");
  setFixedSize(560, 460);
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
  appearance_ = new AppearancePane(defaults, host, tabs_);
  behaviour_ = new BehaviourPane(defaults, tabs_);
  QWidget* library = dependencies_.library ? dependencies_.library(tabs_) : placeholder("The library pane is not available.", tabs_);
  QWidget* indexing =
      dependencies_.indexing ? dependencies_.indexing(tabs_) : placeholder("The indexing pane is not available.", tabs_);
  backup_ = new BackupPane(dependencies_.coordinator, dependencies_.generator, tabs_);
  for (QWidget* pane : {static_cast<QWidget*>(appearance_), static_cast<QWidget*>(behaviour_), library, indexing,
                        static_cast<QWidget*>(backup_)}) {
    const auto& row = kPanes[tabs_->count()];
    pane->setObjectName(row.identifier);
    tabs_->addTab(pane, QIcon::fromTheme(row.icon), QString());
  }
  if (dependencies_.language) {
    EngineSignal::of(dependencies_.language->selectionUpdates(), this)->bind(this, [this] { retranslate(); });
  }
  retranslate();
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::retranslate() {
  const std::string locale = dependencies_.language ? dependencies_.language->locale() : std::string();
  if (dependencies_.language) {
    setLayoutDirection(dependencies_.language->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  }
  setWindowTitle(settingsText("Settings", locale));
  for (int i = 0; i < tabs_->count(); ++i) tabs_->setTabText(i, settingsText(kPanes[i].title, locale));
  appearance_->retranslate(locale);
  behaviour_->retranslate(locale);
  backup_->retranslate(locale);
  if (picker_) picker_->retranslate();
  writeNotice_->retranslate();
}

void SettingsWindow::showPane(SettingsPaneKey key) { tabs_->setCurrentIndex(static_cast<int>(key)); }

}  // namespace tarnwick::ui
