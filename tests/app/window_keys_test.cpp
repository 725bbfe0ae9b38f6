// The keys every window answers: Escape and Ctrl+W close each secondary window (the setup wizard
// as "Finish later" does: finished for now, offered again only from Help), and Ctrl+Q quits the
// program from every window, the reader's own and each secondary one, also while the reader
// window is hidden. Over the shared library of Debian dictionaries (reader_library.h).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/auxiliary_windows.h"
#include "app/reader_window.h"
#include "app/setup_host.h"
#include "reader_library.h"
#include "setup/setup_controller.h"
#include "ui/crash/crash_review_window.h"
#include "ui/diagnostics/diagnostics_window.h"
#include "ui/setup/setup_window.h"

namespace tarnwick::app {
namespace {

using tarnwick::testing::waitFor;

class WindowKeysTest : public ReaderLibraryTest {};

// Opens a window as the user does (its menu command) and returns it once shown.
struct Opened {
  const char* name;
  std::function<QWidget*(AppDelegate&)> open;
};

QAction* helpCommand(AppDelegate& delegate, const char* objectName) {
  for (QAction* action : delegate.readerWindow().helpMenu()->actions()) {
    if (action->objectName() == objectName) return action;
  }
  return nullptr;
}

const Opened kWindows[] = {
    {"settings", [](AppDelegate& d) -> QWidget* {
       d.readerWindow().preferencesAction()->trigger();
       return d.windows().window("settings");
     }},
    {"help", [](AppDelegate& d) { return d.windows().open("tarnwick-help"); }},
    {"about", [](AppDelegate& d) -> QWidget* {
       d.readerWindow().aboutAction()->trigger();
       return d.windows().window("tarnwick-about");
     }},
    {"diagnostics", [](AppDelegate& d) -> QWidget* {
       helpCommand(d, "host.diagnostics.command")->trigger();
       return &d.diagnosticsWindow();
     }},
    {"crash review", [](AppDelegate& d) -> QWidget* {
       helpCommand(d, "host.crash.review-command")->trigger();
       return &d.crashWindow();
     }},
    {"setup", [](AppDelegate& d) -> QWidget* {
       d.setup().menuAction()->trigger();
       return d.setup().window();
     }},
};

// Makes `window` the active one (no window manager on the display) and presses `key` where the
// keyboard is.
void press(QWidget& window, const QKeySequence& key) {
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
  QWidget* focus = QApplication::focusWidget();
  QTest::keySequence(focus ? focus : &window, key);
}

TEST_F(WindowKeysTest, EscapeAndCtrlWCloseEverySecondaryWindow) {
  auto delegate = start();
  ASSERT_NE(rootView(*delegate), nullptr);
  for (const Opened& w : kWindows) {
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
      SCOPED_TRACE(std::string(w.name) + " " + key.toString().toStdString());
      QWidget* window = w.open(*delegate);
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      const bool setup = window == delegate->setup().window();
      press(*window, key);
      if (setup) {
        // Closed as by "Finish later": the wizard is gone and finished for now.
        EXPECT_TRUE(waitFor([&] { return delegate->setup().window() == nullptr; }));
        EXPECT_EQ(delegate->setup().controller().step.get(), std::nullopt);
      } else {
        EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
      }
      EXPECT_FALSE(delegate->isQuitting());
    }
  }
  quit(delegate);
}

TEST_F(WindowKeysTest, CtrlQQuitsFromEveryWindow) {
  const auto quitsFrom = [&](const char* name, const std::function<QWidget*(AppDelegate&)>& open, bool readerHidden) {
    SCOPED_TRACE(std::string(name) + (readerHidden ? ", the reader window hidden" : ""));
    // With a tray, so that hiding the reader window does not quit.
    auto delegate = startApp(data_, readerHidden, std::nullopt);
    ASSERT_NE(rootView(*delegate), nullptr);
    QWidget* window = open(*delegate);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    if (readerHidden) {
      delegate->readerWindow().hide();
      ASSERT_FALSE(delegate->isQuitting());
    }
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    press(*window, QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(delegate->isQuitting()) << "Ctrl+Q quits";
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    delegate.reset();
  };
  quitsFrom("reader", [](AppDelegate& d) -> QWidget* { return &d.readerWindow(); }, false);
  for (const Opened& w : kWindows) quitsFrom(w.name, w.open, false);
  quitsFrom(kWindows[0].name, kWindows[0].open, true);
}

}  // namespace
}  // namespace tarnwick::app
