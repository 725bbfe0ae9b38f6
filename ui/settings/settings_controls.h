// What the settings panes share: their texts (the settings module's tables), the section header,
// the described switch, a switch bound to a stored boolean setting, and Retranslator, the list of
// text setters a pane runs again when the interface language changes.
//
// A bound switch writes its setting at once (no apply step) and follows the store: a change made
// elsewhere (a backup import, another window) shows as soon as the store reports it, and a change
// the store cannot write springs back (the window's notice line says why).
//
// UI thread only.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/placeholders.h"
#include "runtime/observable.h"
#include "settings/user_settings.h"

namespace tarnwick::ui::settings_panes {

// A text of the settings window in `locale` ("" for the process's language).
QString settingsText(std::string_view key, const std::string& locale, std::vector<l10n::Argument> arguments = {});
// Every key settingsText has rendered in this process (tests check each against the tables).
const std::set<std::string>& renderedSettingsKeys();

// `text` with each key combination in it ("Ctrl++", "Ctrl+-", "Strg+0") kept whole: a word
// joiner after its "+", so that no line breaks inside it, and the whole between left-to-right
// isolates (LRI … PDI), so that it reads left to right in a right-to-left sentence, where the keys
// then follow one another from the right and the parentheses around them face the right way.
QString withWholeKeys(const QString& text);

class Retranslator {
 public:
  using Shape = QString (*)(const QString&);
  void add(std::function<void(const std::string& locale)> apply) { setters_.push_back(std::move(apply)); }
  // Sets `label`'s text to the key rendered in every language (passed through `shape`, if any).
  void text(QLabel* label, std::string_view key, Shape shape = nullptr);
  void text(QAbstractButton* button, std::string_view key);
  void apply(const std::string& locale) const {
    for (const auto& set : setters_) set(locale);
  }

 private:
  std::vector<std::function<void(const std::string&)>> setters_;
};

// A bold header with a symbol (an icon of the installed theme, or an icon of our own).
QWidget* sectionHeader(const QString& iconName, QLabel** title, QWidget* parent);
QWidget* sectionHeader(const QIcon& icon, QLabel** title, QWidget* parent);
// A footer or description: secondary colour, wrapping, Markdown (doubled asterisks are bold).
QLabel* noteLabel(QWidget* parent);

// A check box bound to a stored boolean setting.
class SettingSwitch final : public QCheckBox {
  Q_OBJECT
 public:
  SettingSwitch(const settings::AppSetting<bool>& setting, std::shared_ptr<settings::SettingsStore> store,
                QWidget* parent = nullptr);

 private:
  void showStored();
  const settings::AppSetting<bool>& setting_;
  std::shared_ptr<settings::SettingsStore> store_;
  runtime::Subscription subscription_;
};

// A bound switch with a title and a wrapped Markdown description under it.
class DescribedToggle final : public QWidget {
  Q_OBJECT
 public:
  DescribedToggle(const settings::AppSetting<bool>& setting, std::shared_ptr<settings::SettingsStore> store,
                  QWidget* parent = nullptr);
  SettingSwitch* toggle() const { return toggle_; }
  QLabel* description() const { return description_; }

 private:
  SettingSwitch* toggle_;
  QLabel* description_;
};

}  // namespace tarnwick::ui::settings_panes
