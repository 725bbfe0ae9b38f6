// Windows land inside the screen once a window manager has framed them: each case starts an X
// server of the screen's size (1024 × 600, 1600 × 1000) with openbox on it, runs the application
// there (window_place_probe, over Debian's WordNet DSL, package goldendict-wordnet) and checks
// that the window's frame lies inside the screen's available area: the reader at its default
// size and put back where it was left near the bottom, Settings left filling a larger
// screen, the setup wizard, Help, About, the diagnostics and crash review windows. Screenshots
// light, dark and Hebrew (right to left) go to <build>/screenshots.
// There too, with a window manager activating the windows: at the start, and after the wizard
// was left by "Skip setup" or by "Finish later" from the keyboard, the keyboard focus is the
// search field, so a word typed shows its suggestions; the last query restored there is selected,
// so the word replaces it, and keys typed from the window's first frame are not lost.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qt_test_support.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitFor;

// An X server of `size` (no GLX, as own_display.sh starts them) with openbox managing it, both
// ended with this object. `display` is empty when either did not start.
class ManagedScreen {
 public:
  // With `topPanel`, a full-width panel along the top that holds a strut (trayer as a dock), so
  // that the screen's available area starts below it.
  explicit ManagedScreen(QSize size, bool topPanel = false) {
    // -displayfd 1: the server writes its display's number to its output once it takes clients.
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                           "-nolisten", "tcp", "-extension", "GLX"});
    QByteArray number;
    if (!waitFor([&] {
          number += server_.readAllStandardOutput();
          return number.contains('\n') || server_.state() == QProcess::NotRunning;
        }) || !number.contains('\n')) {
      return;
    }
    const QString name = ":" + QString::fromLatin1(number.trimmed());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", name);
    manager_.setProcessEnvironment(environment);
    // openbox runs its --startup command once it manages the screen (its supporting window, its
    // _NET_SUPPORTING_WM_CHECK, set): the line it prints is the sign, not a pause.
    manager_.start("openbox", {"--sm-disable", "--startup", "echo managing"});
    QByteArray said;
    if (!waitFor([&] {
          said += manager_.readAllStandardOutput();
          return said.contains("managing") || manager_.state() == QProcess::NotRunning;
        }) || !said.contains("managing")) {
      return;
    }
    if (topPanel) {
      panel_.setProcessEnvironment(environment);
      panel_.start("trayer", {"--edge", "top", "--widthtype", "percent", "--width", "100", "--heighttype", "pixel",
                              "--height", "22", "--SetDockType", "true", "--SetPartialStrut", "true"});
      if (!panel_.waitForStarted()) return;
    }
    display = name;
  }

  ~ManagedScreen() {
    for (QProcess* process : {&panel_, &manager_, &server_}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished();
      }
    }
  }

  QString display;

 private:
  QProcess server_;
  QProcess manager_;
  QProcess panel_;
};

// Busy loops on half the cores (at least two), as long as this object lives: the machine of a user
// who opens a window while something else works. Half, not all: these cases run beside each other
// and the rest of the suite, which fill the other half, and a loop on every core in each of them
// doubled what the whole run asks of the machine.
class BusyMachine {
 public:
  BusyMachine() {
    for (int i = 0; i < std::max(2, QThread::idealThreadCount() / 2); ++i) {
      auto& loop = loops_.emplace_back(std::make_unique<QProcess>());
      loop->start("sh", {"-c", "while :; do :; done"});
    }
  }
  ~BusyMachine() {
    for (auto& loop : loops_) {
      loop->kill();
      loop->waitForFinished();
    }
  }

 private:
  std::vector<std::unique_ptr<QProcess>> loops_;
};

// What the probe printed: the window's frame and the screen's available area.
struct Placement {
  QRect frame;
  QRect area;
};

std::optional<Placement> placementOf(const QByteArray& output) {
  for (const QByteArray& line : output.split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 10 || f[0] != "frame" || f[5] != "area") continue;
    return Placement{QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt()),
                     QRect(f[6].toInt(), f[7].toInt(), f[8].toInt(), f[9].toInt())};
  }
  return std::nullopt;
}

// What the probe printed after typing: the focus before the first key, the field, the suggestions.
struct Typed {
  std::string focus;
  std::string field;
  int suggestions = 0;
};

std::optional<Typed> typedOf(const QByteArray& output) {
  for (const QByteArray& line : output.split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 4 || f[0] != "typed") continue;
    return Typed{f[1].mid(6).toStdString(), f[2].mid(6).toStdString(), f[3].mid(12).toInt()};
  }
  return std::nullopt;
}

// The window's own size the probe printed.
std::optional<QSize> sizeOf(const QByteArray& output) {
  for (const QByteArray& line : output.split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() == 3 && f[0] == "size") return QSize(f[1].toInt(), f[2].toInt());
  }
  return std::nullopt;
}

std::optional<QRect> serverFrameOf(const QByteArray& output) {
  for (const QByteArray& line : output.split('\n')) {
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 5 || f[0] != "server-frame") continue;
    return QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
  }
  return std::nullopt;
}

std::string describe(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

class WindowPlacementWmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/share/goldendict-wordnet", error)) {
      if (entry.path().string().ends_with(".dsl.dz")) dictionary_ = entry.path();
    }
    if (dictionary_.empty()) TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet is not installed");
  }

  // A data folder holding the WordNet DSL (so that the wizard is not offered at the start).
  fs::path library(const std::string& name) {
    const fs::path data = dir_ / name;
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "add", dictionary_.string()});
    EXPECT_EQ(added.exitCode, 0) << added.output;
    return data;
  }

  // Runs the probe on `screen` with `arguments`; what it printed.
  static QByteArray run(const ManagedScreen& screen, const fs::path& data, QStringList arguments) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", screen.display);
    environment.insert("QT_XCB_GL_INTEGRATION", "none");
    program.setProcessEnvironment(environment);
    arguments << "--data" << QString::fromStdString(data.string());
    program.start(WINDOW_PLACE_PROBE, arguments);
    const bool ended = waitFor([&] { return program.state() == QProcess::NotRunning; }, 120s);
    if (!ended) {
      program.kill();
      program.waitForFinished();
    }
    const QByteArray output = program.readAllStandardOutput();
    EXPECT_TRUE(ended && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0)
        << arguments.join(' ').toStdString() << "\n" << output.toStdString() << program.readAllStandardError().toStdString();
    return output;
  }

  static std::optional<Placement> probe(const ManagedScreen& screen, const fs::path& data, QStringList arguments) {
    return placementOf(run(screen, data, std::move(arguments)));
  }

  tarnwick::testing::TempDir dir_;
  fs::path dictionary_;
};

TEST_F(WindowPlacementWmTest, EveryWindowLiesInsideTheScreenOnceFramed) {
  const QSize small(1024, 600), large(1600, 1000);
  struct Case {
    const char* name;
    QSize screen;
    QStringList arguments;
    // Run before, on a screen of `earlierScreen`, over the same data folder (how it was left).
    QSize earlierScreen;
    QStringList earlier;
  };
  const Case cases[] = {
      {"the reader at its first start", small, {"--window", "reader", "--screenshot", "placed-reader-1024x600"}},
      {"the reader left near the bottom", large, {"--window", "reader"}, large,
       {"--window", "reader", "--leave", "300,410,900,560"}},
      {"Settings left filling a larger screen", small,
       {"--window", "settings", "--language", "he", "--screenshot", "placed-settings-1024x600-hebrew"}, large,
       {"--window", "settings", "--leave", "0,0,1560,940"}},
      {"the setup wizard", small, {"--window", "setup", "--dark", "--screenshot", "placed-setup-1024x600-dark"}},
      {"Help", small, {"--window", "help"}},
      {"About", small, {"--window", "about", "--language", "he", "--screenshot", "placed-about-1024x600-hebrew"}},
      {"the diagnostics window", small, {"--window", "diagnostics"}},
      {"the crash review window", small, {"--window", "crash", "--dark", "--screenshot", "placed-crash-1024x600-dark"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = library("data-" + std::to_string(++round));
    if (!c.earlier.isEmpty()) {
      ManagedScreen screen(c.earlierScreen);
      ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb or openbox did not start";
      ASSERT_TRUE(probe(screen, data, c.earlier));
    }
    ManagedScreen screen(c.screen);
    ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb or openbox did not start";
    const auto placed = probe(screen, data, c.arguments);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->area.contains(placed->frame))
        << "the frame " << describe(placed->frame) << " in the area " << describe(placed->area);
  }
}

TEST_F(WindowPlacementWmTest, TheSearchFieldHasTheKeyboardAtStartAndAfterTheWizard) {
  struct Case {
    const char* name;
    QStringList arguments;
  };
  const Case cases[] = {
      {"the start", {}},
      {"Skip setup", {"--setup", "skip"}},
      {"Finish later from the keyboard", {"--setup", "later"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = library("focus-" + std::to_string(++round));
    ManagedScreen screen(QSize(1280, 800));
    ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb or openbox did not start";
    const QByteArray output = run(screen, data, QStringList{"--window", "reader", "--type", "tree"} + c.arguments);
    const auto typed = typedOf(output);
    ASSERT_TRUE(typed) << output.toStdString();
    EXPECT_EQ(typed->focus, "reader.search") << "the search field has the keyboard focus";
    EXPECT_EQ(typed->field, "tree");
    EXPECT_GT(typed->suggestions, 0) << "the word's suggestions show";
  }
}

// Under a top panel that holds a strut (the available area starts below it), on a busy machine:
// each window opened for the first time in its session — as at a first start of the program —
// puts its frame, title bar included, inside the available area, not under the panel; a reader
// restored maximised from a place that filled the screen keeps its title on the screen when it
// returns to its normal state; and a reader left maximised, or left filling the screen, opens as
// it was left, inside the area, once its view (and the view's least size) is in.
TEST_F(WindowPlacementWmTest, WindowsOpenedFirstInTheirSessionStayBelowATopPanel) {
  if (QStandardPaths::findExecutable("trayer").isEmpty()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "trayer is not installed (scripts/install-deps.sh installs it)";
    GTEST_SKIP() << "trayer is not installed";
  }
  const QSize small(1024, 600);
  struct Case {
    const char* name;
    QStringList arguments;
    QStringList earlier;  // run before under the same panel, over the same data folder
    bool maximised = false;  // it opens maximised, as it was left
  };
  const Case cases[] = {
      {"the reader at its first start", {"--window", "reader"}},
      {"the reader left maximised", {"--window", "reader"}, {"--window", "reader", "--maximise"}, true},
      {"the reader left filling the screen", {"--window", "reader", "--screenshot", "panel-reader-filling-1024x600"},
       {"--window", "reader", "--leave", "0,0,1024,600"}},
      {"Settings", {"--window", "settings", "--screenshot", "panel-settings-1024x600"}},
      {"Help", {"--window", "help"}},
      {"About", {"--window", "about", "--dark", "--screenshot", "panel-about-1024x600-dark"}},
      {"the reopened wizard", {"--window", "setup", "--language", "he", "--screenshot", "panel-setup-1024x600-hebrew"}},
      {"the reader restored maximised from the whole screen", {"--window", "reader", "--unmaximise"},
       {"--window", "reader", "--leave", "0,0,1024,600", "--maximise"}},
  };
  BusyMachine busy;
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = library("panel-" + std::to_string(++round));
    ManagedScreen screen(small, true);
    ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb, openbox or trayer did not start";
    if (!c.earlier.isEmpty()) {
      ASSERT_TRUE(probe(screen, data, c.earlier + QStringList{"--panel-top"}));
    }
    const QByteArray output = run(screen, data, c.arguments + QStringList{"--panel-top"});
    const auto placed = placementOf(output);
    ASSERT_TRUE(placed);
    EXPECT_GE(placed->area.top(), 20) << "the panel's strut";
    EXPECT_TRUE(placed->area.contains(placed->frame))
        << "the frame " << describe(placed->frame) << " in the area " << describe(placed->area);
    EXPECT_EQ(output.contains("\nstate maximised\n"), c.maximised) << output.toStdString();
  }
}

// Help opens at 740 × 680 where the screen leaves room for it, and on a 1024 × 600 screen under a
// top panel it is brought inside the available area, as wide as it is and only as tall as the
// room below the panel allows.
TEST_F(WindowPlacementWmTest, HelpOpensAtItsSizeWhereTheScreenAllows) {
  {
    ManagedScreen screen(QSize(1600, 1000));
    ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb or openbox did not start";
    const QByteArray output = run(screen, library("help-large"), {"--window", "help", "--screenshot", "help-1600x1000"});
    const auto placed = placementOf(output);
    ASSERT_TRUE(placed);
    EXPECT_EQ(sizeOf(output), QSize(740, 680)) << output.toStdString();
    EXPECT_TRUE(placed->area.contains(placed->frame));
  }
  if (QStandardPaths::findExecutable("trayer").isEmpty()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "trayer is not installed (scripts/install-deps.sh installs it)";
    GTEST_SKIP() << "trayer is not installed";
  }
  ManagedScreen screen(QSize(1024, 600), true);
  ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb, openbox or trayer did not start";
  const QByteArray output =
      run(screen, library("help-small"), {"--window", "help", "--panel-top", "--screenshot", "help-1024x600-panel"});
  const auto placed = placementOf(output);
  const auto size = sizeOf(output);
  ASSERT_TRUE(placed && size) << output.toStdString();
  EXPECT_GE(placed->area.top(), 20) << "the panel's strut";
  EXPECT_TRUE(placed->area.contains(placed->frame))
      << "the frame " << describe(placed->frame) << " in the area " << describe(placed->area);
  EXPECT_EQ(size->width(), 740);
  EXPECT_LT(size->height(), 680);
  EXPECT_GE(size->height(), 420) << "not below its least size";
}

// On a large screen with the reader maximised (as left), a secondary window opens centred over
// the reader — in the middle of the screen — not in the screen's top-left corner where the window
// manager puts a new window.
TEST_F(WindowPlacementWmTest, SecondaryWindowsOpenCentredOverAMaximisedReader) {
  const QSize large(1920, 1080);
  const char* windows[] = {"settings", "help", "setup", "diagnostics"};
  int round = 0;
  for (const char* window : windows) {
    SCOPED_TRACE(window);
    const fs::path data = library("over-" + std::to_string(++round));
    ManagedScreen screen(large);
    ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb or openbox did not start";
    ASSERT_TRUE(probe(screen, data, {"--window", "reader", "--maximise"}));
    QStringList arguments{"--window", window};
    if (round == 1) arguments << "--screenshot" << "over-reader-settings-1920x1080";
    const auto placed = probe(screen, data, arguments);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->area.contains(placed->frame))
        << "the frame " << describe(placed->frame) << " in the area " << describe(placed->area);
    const QPoint off = placed->frame.center() - placed->area.center();
    EXPECT_LE(std::abs(off.x()), 30) << "the frame " << describe(placed->frame) << " in the area " << describe(placed->area);
    EXPECT_LE(std::abs(off.y()), 30) << "the frame " << describe(placed->frame) << " in the area " << describe(placed->area);
  }
}

// The setup wizard, taller than a small screen's room under a top panel, lands inside the available
// area — title bar below the panel, shrunk to the room — at every opening on a busy machine: as it
// opens by itself at a first start (an empty library) and as it is asked for again from Help. Each
// opening is a start of the program of its own on the same screen; the frame is checked as the
// program sees it and as the X server holds it. (Fifty openings of each, a case each, so that
// each keeps within a test's time.)
class WizardUnderAPanelTest : public WindowPlacementWmTest {
 protected:
  // `window` opened kOpenings times, each over a new data folder (holding a dictionary with
  // `library`); the openings that put the frame outside the area.
  void openEveryTime(const char* window, bool withLibrary) {
    if (QStandardPaths::findExecutable("trayer").isEmpty()) {
      if (qEnvironmentVariableIsSet("CI")) FAIL() << "trayer is not installed (scripts/install-deps.sh installs it)";
      GTEST_SKIP() << "trayer is not installed";
    }
    constexpr int kOpenings = 50;
    BusyMachine busy;
    ManagedScreen screen(QSize(1024, 600), true);
    ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb, openbox or trayer did not start";
    int outside = 0;
    std::string first;
    for (int opening = 0; opening < kOpenings; ++opening) {
      const std::string folder = "wizard-" + std::to_string(opening);
      const fs::path data = withLibrary ? library(folder) : dir_ / folder;
      const QByteArray output = run(screen, data, {"--window", window, "--panel-top"});
      const auto placed = placementOf(output);
      const auto server = serverFrameOf(output);
      ASSERT_TRUE(placed && server) << output.toStdString();
      if (placed->area.top() < 20 || !placed->area.contains(placed->frame) || !placed->area.contains(*server)) {
        if (++outside == 1) {
          first = "the frame " + describe(placed->frame) + " (on the server " + describe(*server) + ") in the area " +
                  describe(placed->area);
        }
      }
    }
    EXPECT_EQ(outside, 0) << "outside the area at " << outside << " of " << kOpenings << " openings; first " << first;
  }
};

TEST_F(WizardUnderAPanelTest, InsideTheAreaAtEveryFirstStart) { openEveryTime("first-setup", false); }

TEST_F(WizardUnderAPanelTest, InsideTheAreaWheneverItIsReopened) { openEveryTime("setup", true); }

// The last query restored at the start is selected wherever the window hands the search field the
// keyboard: a word typed then replaces it (not "housetree"); and a word typed key by key through
// the X server from the moment the window is first active, while the library still restores,
// arrives whole and stands (the last query is not put over it).
TEST_F(WindowPlacementWmTest, AWordTypedReplacesTheRestoredQueryAndKeysFromTheFirstFrameArriveWhole) {
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
    if (qEnvironmentVariableIsSet("CI")) FAIL() << "xdotool is not installed (scripts/install-deps.sh installs it)";
    GTEST_SKIP() << "xdotool is not installed";
  }
  struct Case {
    const char* name;
    QStringList arguments;
    std::string field;
  };
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
  const Case cases[] = {
      {"the start", {"--type", "tree"}, "tree"},
      {"Skip setup", {"--setup", "skip", "--type", "tree"}, "tree"},
      {"Show from the tray", {"--from-tray", "--type", "tree"}, "tree"},
      {"keys from the first frame", {"--type-early", QString::fromStdString(alphabet)}, alphabet},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = library("restored-" + std::to_string(++round));
    ManagedScreen screen(QSize(1280, 800));
    ASSERT_FALSE(screen.display.isEmpty()) << "Xvfb or openbox did not start";
    run(screen, data, {"--window", "reader", "--search", "house"});  // the last query, for the next start
    const QByteArray output = run(screen, data, QStringList{"--window", "reader"} + c.arguments);
    const auto typed = typedOf(output);
    ASSERT_TRUE(typed) << output.toStdString();
    EXPECT_EQ(typed->field, c.field);
  }
}

}  // namespace
}  // namespace tarnwick::app
