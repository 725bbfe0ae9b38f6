// DictionaryStripToggle: the small chevron button that hides or shows the reader window's top
// panel (the controls bar with the ribbon). It writes the stored setting "dictionaryStripCollapsed"
// (default false) at once; the window reads the same key (collapsedChanged, or the store) to hide
// the panel. It always shows the stored state: a click the store cannot write changes nothing. Its tooltip tells how many dictionaries take part in look-ups: the ribbon's
// dictionaries that are enabled and not muted for this session ("Hide top panel — %@ dictionaries
// active" / "Show top panel — …").
//
// Linux window managers have no title-bar accessories: place it at the end of the menu bar
// (QMenuBar::setCornerWidget) or at the end of the controls row.
// Object name and accessibility identifier: "reader.dictionary-strip-toggle".
#pragma once

#include <QToolButton>

#include <memory>
#include <string_view>

#include "runtime/observable.h"
#include "settings/settings_store.h"

namespace tarnwick::lookup {
class LookupViewModel;
}

namespace tarnwick::ui::chrome {

class DictionaryStripToggle final : public QToolButton {
  Q_OBJECT

 public:
  static constexpr std::string_view kCollapsedKey = "dictionaryStripCollapsed";
  // The button's fixed size (a window that keeps its place before the button exists uses it).
  static constexpr QSize kSize{24, 20};

  DictionaryStripToggle(std::shared_ptr<lookup::LookupViewModel> vm, std::shared_ptr<settings::SettingsStore> defaults,
                        QWidget* parent = nullptr);
  ~DictionaryStripToggle() override;

  // Its fixed size: the menu bar's height counts the corner's size hint.
  QSize sizeHint() const override { return kSize; }
  bool collapsed() const;
  int count() const;
  QString label() const;

 Q_SIGNALS:
  void collapsedChanged(bool collapsed);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void showState();

  std::shared_ptr<lookup::LookupViewModel> vm_;
  std::shared_ptr<settings::SettingsStore> defaults_;
  runtime::Subscription watch_;
  bool shownCollapsed_ = false;
};

}  // namespace tarnwick::ui::chrome
