// A helper program of the placement tests (window_placement_wm_test.cpp): the application over a
// --data folder, on the display it is given (an X server of a chosen size with a window manager),
// opens one window as the user does, waits until the window manager has framed it and it stands
// still, and prints where its frame stands and the screen's available area:
//
//   window_place_probe --data DIR --window reader|settings|help|about|diagnostics|crash|setup|first-setup
//                      [--language CODE] [--dark] [--screenshot NAME] [--leave X,Y,W,H] [--maximise]
//                      [--setup skip|later] [--search WORD] [--type WORD] [--type-early WORD]
//                      [--from-tray] [--unmaximise] [--panel-top]
//
//   frame 12 0 900 609 area 0 0 1024 600
//   state normal
//   size 900 580
//   server-frame 12 0 900 609
//   typed focus=reader.search-field field=tree suggestions=12
//
// first-setup is the wizard as it opens by itself at a first start (over an empty --data folder).
// --setup first opens the setup wizard from Help and leaves it as the user does: "Skip setup"
// clicked, or "Finish later" pressed from the keyboard. --type then types WORD, key by key, into
// whatever has the keyboard focus once the reader is ready, and prints what the search field
// holds and how many suggestions show.
// --search first looks WORD up (the next start restores it as the last query). --from-tray puts
// the focus in the result list, hides the window and shows it again as the tray's Show does before
// --type types. --type-early types WORD through the X server (xdotool, a key every 100 ms) from
// the moment the reader window is first active, while the library is still restoring, and prints
// the same line once the reader is ready and the keys are in.
// --panel-top waits, before the application starts, until the screen's available area starts
// below a top panel (its strut known).
// --unmaximise returns the window from its maximised state (as restored) to its normal one before
// its frame is printed.
// The third line is the window's own area, without its frame; the fourth the frame as the X server has it (absent without xwininfo and xprop).
// --leave then places the window there (or maximises it) before quitting, so that the next start
// opens it as left. It exits with 0 once it has printed, 1 when the window did not open or frame.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/app_delegate.h"
#include "app/appearance.h"
#include "app/auxiliary_windows.h"
#include "app/reader_window.h"
#include "app/setup_host.h"
#include "app/status_item.h"
#include "app_launch.h"  // (its quitApp asserts through GoogleTest)
#include "qt_test_support.h"
#include "ui/crash/crash_review_window.h"
#include "ui/diagnostics/diagnostics_window.h"
#include "lookup/lookup_view_model.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/result_list.h"
#include "ui/reader/search_field.h"
#include "ui/reader/search_pane.h"
#include "ui/setup/setup_window.h"
#include "ui/web_module.h"
#include "ui/web_processes.h"
#include "ui/web_rendering.h"

namespace {

using namespace std::chrono_literals;
using tarnwick::app::AppDelegate;
using tarnwick::testing::waitFor;

QWidget* openWindow(AppDelegate& delegate, const QString& name) {
  auto& reader = delegate.readerWindow();
  if (name == "reader") {
    // With its view in: the view brings the window's least size.
    tarnwick::ui::ReaderRootView* view = nullptr;
    tarnwick::app::waitForRootView(delegate, view);
    return &reader;
  }
  if (name == "settings") {
    reader.preferencesAction()->trigger();
    return delegate.windows().window("settings");
  }
  if (name == "help") return delegate.windows().open("tarnwick-help");
  if (name == "about") return delegate.windows().open("tarnwick-about");
  const auto command = [&](const char* objectName) -> QAction* {
    for (QAction* action : reader.helpMenu()->actions()) {
      if (action->objectName() == objectName) return action;
    }
    return nullptr;
  };
  if (name == "diagnostics" || name == "crash") {
    QAction* action = command(name == "crash" ? "host.crash.review-command" : "host.diagnostics.command");
    if (!action) return nullptr;
    action->trigger();
    return name == "crash" ? static_cast<QWidget*>(&delegate.crashWindow()) : &delegate.diagnosticsWindow();
  }
  if (name == "setup") {
    delegate.setup().menuAction()->trigger();
    return delegate.setup().window();
  }
  if (name == "first-setup") {  // offered by itself over an empty library
    waitFor([&] { return delegate.setup().window() != nullptr; }, 60s);
    return delegate.setup().window();
  }
  return nullptr;
}

bool framed(const QWidget& window) { return window.isVisible() && window.frameGeometry() != window.geometry(); }

// Framed, and the same frame for a moment: the window manager and the window have done moving it.
bool standsStill(const QWidget& window) {
  std::optional<QRect> last;
  int same = 0;
  return waitFor([&] {
    if (!framed(window)) return false;
    const QRect now = window.frameGeometry();
    same = last == now ? same + 1 : 0;
    last = now;
    if (same >= 20) return true;
    QTest::qWait(10);  // the frame compared over some 200 ms of the event loop, not slept through
    return false;
  }, 30s);
}

// Opens the wizard from Help and leaves it by "Skip setup" (a click) or "Finish later" (Space on
// the focused button, a step after the welcome); true once it is gone and the reader is active.
bool leaveSetup(AppDelegate& delegate, const QString& how) {
  auto& setup = delegate.setup();
  setup.menuAction()->trigger();
  if (!waitFor([&] { return setup.window() && setup.window()->isActiveWindow(); }, 30s)) return false;
  QWidget* wizard = setup.window();
  if (how == "skip") {
    auto* skip = wizard->findChild<QPushButton*>("host.setup.skip");
    if (!skip || !waitFor([&] { return skip->isVisible(); }, 10s)) return false;
    QTest::mouseClick(skip, Qt::LeftButton);
  } else {
    QTest::keyClick(wizard, Qt::Key_Return);  // "Start setup"
    QPushButton* later = nullptr;
    if (!waitFor([&] {
          later = wizard->findChild<QPushButton*>("host.setup.finish-later");
          return later && later->isVisible();
        }, 30s)) {
      return false;
    }
    later->setFocus(Qt::TabFocusReason);
    QTest::keyClick(later, Qt::Key_Space);
  }
  return waitFor([&] { return !setup.window() && delegate.readerWindow().isActiveWindow(); }, 30s);
}

// The reader's search field and suggestions, as a --type line.
void printTyped(tarnwick::ui::ReaderRootView& view, QWidget* focus) {
  auto* dropdown = view.searchPane()->dropdown();
  waitFor([&] { return dropdown->isVisible() && !dropdown->suggestions().isEmpty(); }, 10s);
  std::printf("typed focus=%s field=%s suggestions=%d\n", focus ? qPrintable(focus->objectName()) : "none",
              qPrintable(view.searchField()->text()), dropdown->isVisible() ? int(dropdown->suggestions().size()) : 0);
  std::fflush(stdout);
}

// Types `word` key by key, each into the focus (or, with none, the active window) as the X server
// delivers keys, once the reader can look words up; prints what had the focus before the first
// key, what the field holds and the suggestions shown.
bool typeWord(AppDelegate& delegate, const QString& word) {
  tarnwick::ui::ReaderRootView* view = nullptr;
  if (!tarnwick::app::waitForRootView(delegate, view)) return false;
  QWidget* focus = QApplication::focusWidget();
  for (const QChar letter : word) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (!target) return false;
    QTest::keyClick(target, letter.toLatin1());
  }
  printTyped(*view, focus);
  return true;
}

// Looks `word` up as typed and submitted; true once its results show.
bool searchWord(AppDelegate& delegate, const QString& word) {
  tarnwick::ui::ReaderRootView* view = nullptr;
  if (!tarnwick::app::waitForRootView(delegate, view)) return false;
  const auto& vm = view->viewModel();
  vm->userTypedQuery(word.toStdString());
  vm->submitSearch();
  return waitFor([&] {
    return vm->published().sidebarState.get() == tarnwick::lookup::SidebarState::results &&
           view->searchPane()->resultList()->rowCount() > 0;
  }, 30s);
}

// The focus put in the result list (a click on its first row), then the window hidden and shown
// again as the tray's Hide and Show do; true once it is active again.
bool hideAndShowFromTheTray(AppDelegate& delegate) {
  tarnwick::ui::ReaderRootView* view = nullptr;
  if (!tarnwick::app::waitForRootView(delegate, view)) return false;
  auto* results = view->searchPane()->resultList();
  if (!waitFor([&] { return results->isVisible() && results->rowCount() > 0; }, 30s)) {
    std::fprintf(stderr, "no result list\n");
    return false;
  }
  const QRect row = results->visualItemRect(results->topLevelItem(0));
  QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, row.center());
  if (!waitFor([&] { return results->hasFocus(); }, 10s)) {
    std::fprintf(stderr, "the result list did not take the focus\n");
    return false;
  }
  auto& window = delegate.readerWindow();
  // Hidden as the user sees it: the window manager has let the window go (its WM_STATE says
  // withdrawn, or it has none), as it has by the time anyone clicks Show.
  const auto withdrawn = [&] {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window.winId()), "WM_STATE"});
    if (!xprop.waitForFinished(10000)) return false;
    const QByteArray said = xprop.readAllStandardOutput();
    return said.contains("Withdrawn") || said.contains("not found");
  };
  // Shown again within moments of its hiding, openbox maps the window but does not activate it
  // (no user's click on the tray came between): shown again then after a user's pause between
  // Hide and Show, longer at each try.
  for (int tries = 0; tries < 5; ++tries) {
    window.hide();
    if (!waitFor([&] { return !window.isVisible() && withdrawn(); }, 10s)) return false;
    if (tries > 0) QTest::qWait(tries * 1000);
    delegate.statusItem().show();
    if (waitFor([&] { return window.isActiveWindow(); }, 5s)) return true;
  }
  return false;
}

// Types `word` through the X server from now on, a key every 100 ms (xdotool, into the window
// that has the keyboard).
std::unique_ptr<QProcess> typeThroughTheServer(const QString& word) {
  auto typing = std::make_unique<QProcess>();
  typing->start("xdotool", {"type", "--delay", "100", word});
  return typing;
}

// The window's frame as the X server holds it (the window's own area where xwininfo finds it, grown by
// the _NET_FRAME_EXTENTS the window manager set), not as the toolkit last heard of it.
std::optional<QRect> serverFrame(const QWidget& window) {
  const auto said = [&](const char* program, QStringList arguments) {
    QProcess process;
    process.start(program, arguments << "-id" << QString::number(window.winId()));
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
  };
  const QString info = said("xwininfo", {});
  const auto field = [&](const QString& name) -> std::optional<int> {
    const qsizetype at = info.indexOf(name);
    if (at < 0) return std::nullopt;
    bool ok = false;
    const int value = info.mid(at + name.size()).section('\n', 0, 0).trimmed().toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
  };
  const auto x = field("Absolute upper-left X:"), y = field("Absolute upper-left Y:");
  const auto width = field("Width:"), height = field("Height:");
  const QStringList extents = said("xprop", {"_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
  if (!x || !y || !width || !height || extents.size() != 4) return std::nullopt;
  const int left = extents[0].trimmed().toInt(), right = extents[1].trimmed().toInt();
  const int top = extents[2].trimmed().toInt(), bottom = extents[3].trimmed().toInt();
  return QRect(*x - left, *y - top, *width + left + right, *height + top + bottom);
}

std::optional<QRect> rectOf(const QString& text) {
  const QStringList parts = text.split(',');
  if (parts.size() != 4) return std::nullopt;
  return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

}  // namespace

int main(int argc, char** argv) {
  tarnwick::ui::chooseWebRendering();
  tarnwick::ui::chooseWebProcesses();
  QApplication application(argc, argv);
  tarnwick::ui::WebModule::provide(*tarnwick_web_module());
  QString data, name, language, screenshot, setupLeaving, word, searched, early;
  std::optional<QRect> leave;
  bool dark = false, maximise = false, fromTray = false, unmaximise = false, panelTop = false;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString next = i + 1 < args.size() ? args[i + 1] : QString();
    if (args[i] == "--data") data = next, ++i;
    else if (args[i] == "--window") name = next, ++i;
    else if (args[i] == "--language") language = next, ++i;
    else if (args[i] == "--screenshot") screenshot = next, ++i;
    else if (args[i] == "--leave") leave = rectOf(next), ++i;
    else if (args[i] == "--setup") setupLeaving = next, ++i;
    else if (args[i] == "--type") word = next, ++i;
    else if (args[i] == "--type-early") early = next, ++i;
    else if (args[i] == "--search") searched = next, ++i;
    else if (args[i] == "--from-tray") fromTray = true;
    else if (args[i] == "--dark") dark = true;
    else if (args[i] == "--maximise") maximise = true;
    else if (args[i] == "--unmaximise") unmaximise = true;
    else if (args[i] == "--panel-top") panelTop = true;
  }
  if (data.isEmpty() || name.isEmpty()) {
    std::fprintf(stderr, "usage: window_place_probe --data DIR --window NAME ...\n");
    return 2;
  }
  if (panelTop && !waitFor([] { return QGuiApplication::primaryScreen()->availableGeometry().top() > 0; }, 60s)) {
    std::fprintf(stderr, "no top panel took its place\n");
    return 1;
  }
  auto delegate = tarnwick::app::startApp(data.toStdString(), false,
                                          language.isEmpty() ? std::nullopt : std::optional(language.toStdString()));
  if (dark) delegate->appearance().select(tarnwick::app::HostTheme::dark);
  int status = 0;
  std::unique_ptr<QProcess> typing;
  if (!early.isEmpty()) {
    if (!waitFor([&] { return delegate->readerWindow().isActiveWindow(); }, 60s)) {
      std::fprintf(stderr, "the reader window was not activated\n");
      status = 1;
    } else {
      typing = typeThroughTheServer(early);
    }
  }
  if (!standsStill(delegate->readerWindow())) {
    std::fprintf(stderr, "the reader window was not framed\n");
    status = 1;
  }
  if (status == 0 && !setupLeaving.isEmpty() && !leaveSetup(*delegate, setupLeaving)) {
    std::fprintf(stderr, "the setup wizard did not open and close\n");
    status = 1;
  }
  if (status == 0 && typing) {
    tarnwick::ui::ReaderRootView* view = nullptr;
    const bool typed = waitFor([&] { return typing->state() == QProcess::NotRunning; }, 60s) &&
                       typing->exitStatus() == QProcess::NormalExit && typing->exitCode() == 0;
    if (!typed || !tarnwick::app::waitForRootView(*delegate, view)) {
      std::fprintf(stderr, "xdotool did not type, or the reader did not become ready\n");
      status = 1;
    } else {
      printTyped(*view, QApplication::focusWidget());
    }
  }
  if (status == 0 && !searched.isEmpty() && !searchWord(*delegate, searched)) {
    std::fprintf(stderr, "the word was not found\n");
    status = 1;
  }
  if (status == 0 && fromTray && !hideAndShowFromTheTray(*delegate)) {
    std::fprintf(stderr, "the window did not come back from the tray\n");
    status = 1;
  }
  if (status == 0 && !word.isEmpty() && !typeWord(*delegate, word)) {
    std::fprintf(stderr, "the reader did not become ready\n");
    status = 1;
  }
  QWidget* window = status == 0 ? openWindow(*delegate, name) : nullptr;
  if (status == 0 && window && unmaximise) {
    if (!window->isMaximized()) {
      std::fprintf(stderr, "the window was not restored maximised\n");
      status = 1;
    } else {
      window->showNormal();
      waitFor([&] { return !window->isMaximized(); }, 10s);
    }
  }
  if (status == 0 && (window == nullptr || !standsStill(*window))) {
    std::fprintf(stderr, "the %s window did not open or was not framed\n", qPrintable(name));
    status = 1;
  }
  if (status == 0) {
    const QRect frame = window->frameGeometry();
    const QRect area = window->screen()->availableGeometry();
    std::printf("frame %d %d %d %d area %d %d %d %d\n", frame.x(), frame.y(), frame.width(), frame.height(), area.x(),
                area.y(), area.width(), area.height());
    std::printf("state %s\n", window->isMaximized() ? "maximised" : "normal");
    std::printf("size %d %d\n", window->width(), window->height());
    if (const auto server = serverFrame(*window)) {
      std::printf("server-frame %d %d %d %d\n", server->x(), server->y(), server->width(), server->height());
    }
    std::fflush(stdout);
    if (!screenshot.isEmpty()) {
      tarnwick::testing::saveScreenshot(*window, screenshot);
      // The whole screen too: the frame, its title bar and any panel above it.
      QDir().mkpath(QStringLiteral(TARNWICK_SCREENSHOT_DIR));
      window->screen()->grabWindow(0).save(QStringLiteral(TARNWICK_SCREENSHOT_DIR "/") + screenshot +
                                           QStringLiteral("-screen.png"));
    }
    if (leave) {
      window->setGeometry(*leave);
      waitFor([&] { return window->geometry() == *leave; }, 10s);
    }
    if (maximise) {
      window->showMaximized();
      // Maximised once the window manager has made it so: its frame spans the available area.
      waitFor([&] {
        return window->isMaximized() && window->frameGeometry().width() == window->screen()->availableGeometry().width();
      }, 10s);
    }
    if (window != &delegate->readerWindow()) window->close();  // a window that keeps its size writes it now
  }
  bool finished = false;
  QObject::connect(delegate.get(), &AppDelegate::finished, [&] { finished = true; });
  delegate->quit();  // the reader window writes its place
  if (!waitFor([&] { return finished; }, 30s)) status = 1;
  delegate.reset();
  return status;
}
