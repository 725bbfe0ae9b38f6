// Starting the application in the test process, as the window tests do: a delegate over a --data
// folder, without the desktop portal, and its reader window once it is ready.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/auxiliary_windows.h"
#include "app/reader_window.h"
#include "lookup/lookup_view_model.h"
#include "qt_test_support.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/search_field.h"
#include "ui/reader_root_host.h"
#include "ui/settings/settings_window.h"

namespace tarnwick::app {

inline std::unique_ptr<AppDelegate> startApp(const std::filesystem::path& data, bool tray,
                                             std::optional<std::string> language = std::nullopt,
                                             const std::function<void(AppOptions&)>& adjust = {},
                                             const QString& word = {}) {
  AppOptions options;
  options.language = std::move(language);
  options.dataFolder = data;
  options.trayAvailable = [tray] { return tray; };
  options.watchPortal = false;
  if (adjust) adjust(options);
  auto delegate = std::make_unique<AppDelegate>(std::move(options));
  delegate->didFinishLaunching();
  delegate->activate(word);  // as the program does with its command line's word
  return delegate;
}

// Quits as the user does and waits for the delegate's end; the delegate is then released.
inline void quitApp(std::unique_ptr<AppDelegate>& delegate) {
  QSignalSpy finished(delegate.get(), &AppDelegate::finished);
  delegate->quit();
  ASSERT_TRUE(tarnwick::testing::waitFor([&] { return finished.count() == 1; }));
  delegate.reset();
}

// The reader's root view once it has an active dictionary to search, shown by its widgets (the
// view model's values published before it are delivered), and the web page started ahead of the
// first article is up (its process takes the window's activation away on a display without a
// window manager); `view` is what was found when the wait ended, ready or not.
inline bool waitForRootView(AppDelegate& delegate, ui::ReaderRootView*& view) {
  view = nullptr;
  const bool ready = tarnwick::testing::waitFor([&] {
    view = delegate.readerWindow().rootHost()->rootView();
    return view != nullptr && delegate.reader().lifecycle().isActive() &&
           view->viewModel()->published().activeSourceAvailable.get() &&
           !view->articlePane()->warmingUp();
  });
  QCoreApplication::sendPostedEvents();  // the widgets' bindings of what was published so far
  return ready;
}

// Opens the settings window as the user does (Edit › Preferences…) and waits until it is on
// screen; null when it did not open.
inline ui::SettingsWindow* openSettingsWindow(AppDelegate& delegate) {
  delegate.readerWindow().preferencesAction()->trigger();
  auto* window = qobject_cast<ui::SettingsWindow*>(delegate.windows().window("settings"));
  if (window == nullptr || !QTest::qWaitForWindowExposed(window)) return nullptr;
  return window;
}

// The scroll view the settings window's Library pane is shown in; null when there is none.
inline QScrollArea* libraryPage(ui::SettingsWindow& window) {
  for (QWidget* w = window.findChild<QWidget*>("library.pane"); w; w = w->parentWidget()) {
    if (auto* page = qobject_cast<QScrollArea*>(w)) return page;
  }
  return nullptr;
}

// Counts the times a widget is shown (a scroll bar that comes and goes between two looks at it
// included), from now on while it lives.
class ShowCounter final : public QObject {
 public:
  explicit ShowCounter(QWidget& widget) : QObject(&widget) { widget.installEventFilter(this); }
  int shown() const noexcept { return shown_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) ++shown_;
    return false;
  }

 private:
  int shown_ = 0;
};

// Selects the first result row whose entry comes from a dictionary of `format`; false if none.
inline bool selectEntryOfFormat(ui::ReaderRootView& view, dict::DictionaryFormat format) {
  auto vm = view.viewModel();
  const std::string query = vm->currentQuery().value_or("");
  for (const auto& group : vm->shownResultGroups()) {
    if (group.rows.empty()) continue;
    vm->setSelectedEntryID(lookup::LookupViewModel::deterministicID(query, group.rows.front().index));
    const bool shown = tarnwick::testing::waitFor([&] {
      const auto& entry = view.articlePane()->shownEntry();
      return entry && entry == vm->published().selectedEntryValue.get();
    });
    if (shown && view.articlePane()->shownEntry()->sourceFormat == format) return true;
  }
  return false;
}

}  // namespace tarnwick::app
