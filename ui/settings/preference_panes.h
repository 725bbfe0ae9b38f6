// The two preference panes of the settings window: Appearance (the article background colours
// for light and dark, linen, pinch zoom, selectable DSL text, link underlining) and Behaviour
// (duplicate entries, word forms, fuzzy matching, what a link click does, link hover choices).
// Every control writes its reader setting (settings::UserSettings) into the reader's store at
// once; the reader follows the stored values.
//
// UI thread only.
#pragma once

#include <QPushButton>
#include <QWidget>

#include <memory>
#include <string>

#include "runtime/observable.h"
#include "settings/user_settings.h"
#include "ui/settings/settings_controls.h"

class QRadioButton;

namespace tarnwick::ui::settings_panes {

// One colour row: the swatch (opens the colour dialog), "#" and the stored text as it stands,
// "Restore default" (disabled while the stored text equals the default exactly).
class ColorRow final : public QWidget {
  Q_OBJECT
 public:
  ColorRow(const settings::AppSetting<std::string>& setting, bool dark, std::shared_ptr<settings::SettingsStore> store,
           QWidget* parent = nullptr);
  QPushButton* swatch() const { return swatch_; }
  QPushButton* restore() const { return restore_; }
  QLabel* hexLabel() const { return hex_; }
  // Stores a picked colour's six upper-case digits (the colour dialog calls it).
  void store(const QColor& color);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  // The stored colour in the swatch, inside an edge of the current palette's ink.
  void showStored();
  const settings::AppSetting<std::string>& setting_;
  bool dark_;
  std::shared_ptr<settings::SettingsStore> store_;
  QPushButton* swatch_;
  QLabel* hex_;
  QPushButton* restore_;
  runtime::Subscription subscription_;
};

class AppearancePane final : public QWidget {
  Q_OBJECT
 public:
  // `hostSections`: the application's own sections placed above the reader's (theme, language).
  AppearancePane(std::shared_ptr<settings::SettingsStore> store, QWidget* hostSections, QWidget* parent = nullptr);
  void retranslate(const std::string& locale) { texts_.apply(locale); }
  ColorRow* lightRow() const { return light_; }
  ColorRow* darkRow() const { return dark_; }

 private:
  Retranslator texts_;
  ColorRow* light_;
  ColorRow* dark_;
};

class BehaviourPane final : public QWidget {
  Q_OBJECT
 public:
  explicit BehaviourPane(std::shared_ptr<settings::SettingsStore> store, QWidget* parent = nullptr);
  void retranslate(const std::string& locale) { texts_.apply(locale); }
  QRadioButton* followFirst() const { return followFirst_; }
  QRadioButton* showMenu() const { return showMenu_; }

 private:
  void showStored();
  Retranslator texts_;
  std::shared_ptr<settings::SettingsStore> store_;
  QRadioButton* followFirst_;
  QRadioButton* showMenu_;
  runtime::Subscription subscription_;
};

}  // namespace tarnwick::ui::settings_panes
