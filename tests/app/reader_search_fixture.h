// The fixture of the reader window tests over the shared indexed library (indexed_library.h):
// each case starts the application on its own copy of the library's data folder; helpers type
// and submit in the search field and wait until the window shows what the view model holds.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/reader_window.h"
#include "app_launch.h"
#include "indexed_library.h"
#include "lookup/lookup_view_model.h"
#include "qt_test_support.h"
#include "temp_dir.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/result_list.h"
#include "ui/reader/search_field.h"
#include "ui/reader/search_pane.h"
#include "ui/reader_root_host.h"

namespace tarnwick::app {

class ReaderSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { library_ = indexedLibrary(); }

  void SetUp() override {
    if (library_.empty()) GTEST_SKIP() << "the Debian dictionaries are not installed";
    data_ = dir_.path() / "data";
    std::filesystem::copy(library_ / "data", data_, std::filesystem::copy_options::recursive);
  }

  std::unique_ptr<AppDelegate> start(std::optional<std::string> language = std::nullopt) {
    return startApp(data_, false, std::move(language));
  }

  static ui::ReaderRootView* rootView(AppDelegate& delegate) {
    ui::ReaderRootView* view = nullptr;
    const bool ready = waitForRootView(delegate, view);
    if (!ready) {
      ADD_FAILURE() << "the reader did not come up: view " << (view != nullptr) << ", active "
                    << delegate.reader().lifecycle().isActive() << ", sources "
                    << (view ? view->viewModel()->published().loadedSources.get()->size() : 0)
                    << ", startup " << (view ? static_cast<int>(view->viewModel()->startupState().kind) : -1);
      return nullptr;
    }
    ReaderWindow& window = delegate.readerWindow();
    window.activateWindow();
    if (!tarnwick::testing::waitFor([&] { return window.isActiveWindow(); }, std::chrono::seconds(5))) {
      QApplication::setActiveWindow(&window);  // no window manager on the display
    }
    return view;
  }

  static std::string shownHeadword(ui::ReaderRootView& view) {
    const auto& entry = view.articlePane()->shownEntry();
    return entry && !entry->headwords.empty() ? entry->headwords.front() : std::string();
  }

  static void type(ui::ReaderRootView& view, const QString& text) {
    view.searchField()->setFocus();
    view.searchField()->selectAll();
    QTest::keyClicks(view.searchField(), text);
  }

  static void submit(ui::ReaderRootView& view, const QString& word) {
    type(view, word);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
  }

  // The widgets show the results of `query` and the view model's selected entry, painted.
  static bool showsResultsFor(ui::ReaderRootView& view, const std::string& query) {
    const bool shown = tarnwick::testing::waitFor([&] {
      const auto selected = view.viewModel()->published().selectedEntryValue.get();
      return view.viewModel()->currentQuery() == query && view.resultList()->shownQuery() == query &&
             view.viewModel()->published().sidebarState.get() == lookup::SidebarState::results &&
             view.searchPane()->resultList()->isVisible() &&
             view.resultList()->rowCount() > 0 && selected && view.articlePane()->shownEntry() == selected &&
             view.articlePane()->articlePainted();
    });
    keepActive(view);
    return shown;
  }

  // Without a window manager nothing gives the window its activation back when the web view
  // maps a window of its own: play that part.
  static void keepActive(ui::ReaderRootView& view) {
    QWidget* window = view.window();
    if (QApplication::activeWindow() == window) return;
    QApplication::setActiveWindow(window);
    if (!tarnwick::testing::waitFor([&] { return QApplication::activeWindow() == window; }, std::chrono::seconds(5))) {
      ADD_FAILURE() << "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    }
  }

  inline static std::filesystem::path library_;
  tarnwick::testing::TempDir dir_;
  std::filesystem::path data_;
};


}  // namespace tarnwick::app
