// Quit from the tray's own menu, as a user reaches it: the real program under a window manager
// (openbox) and a tray (trayer, an XEmbed tray) on the test's own X server, its icon right-clicked
// and Quit chosen in the menu by a real click or by the keyboard (xdotool), with the reader window
// shown, closed, or hidden through the tray menu's Hide. Each run must end with status 0 and
// leave no crash record in the data folder.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "qt_test_support.h"
#include "temp_dir.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitFor;

// One run of an X tool on the test's display; its standard output.
QString xtool(const QString& program, const QStringList& arguments) {
  QProcess tool;
  tool.start(program, arguments);
  if (!tool.waitForFinished(20000)) {
    tool.kill();
    tool.waitForFinished();
    return {};
  }
  return QString::fromUtf8(tool.readAllStandardOutput());
}

// The visible windows of the program (by class) and where they are.
std::map<QString, QRect> programWindows() {
  std::map<QString, QRect> windows;
  const QStringList ids = xtool("xdotool", {"search", "--onlyvisible", "--class", "tarnwick"}).split('\n', Qt::SkipEmptyParts);
  for (const QString& id : ids) {
    // "WINDOW=…", "X=…", "Y=…", "WIDTH=…", "HEIGHT=…", "SCREEN=…"
    std::map<QString, int> values;
    for (const QString& line : xtool("xdotool", {"getwindowgeometry", "--shell", id}).split('\n', Qt::SkipEmptyParts)) {
      values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
    }
    if (values["WIDTH"] > 1 && values["HEIGHT"] > 1) {
      windows[id] = QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
    }
  }
  return windows;
}

// A helper process (the window manager, the tray) ended with the test.
struct Helper {
  QProcess process;
  explicit Helper(const QString& program, const QStringList& arguments) { process.start(program, arguments); }
  ~Helper() {
    process.terminate();
    if (!process.waitForFinished(10000)) {
      process.kill();
      process.waitForFinished();
    }
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
};

// Crash records under the data folder: a raw record with something in it, or a captured report.
QStringList crashRecords(const fs::path& data) {
  QStringList found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(data, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const fs::path& path = it->path();
    const bool raw = path.extension() == ".crash" && fs::file_size(path, error) > 0;
    const bool captured = path.parent_path().filename() == "pending";
    if (raw || captured) found << QString::fromStdString(path.string());
  }
  return found;
}

enum class Window { shown, closed, hiddenFromTheTray };
enum class Choice { click, keys };

struct Case {
  const char* name;
  Window window;
  Choice quit;
};

class TrayQuitTest : public ::testing::TestWithParam<Case> {};

TEST_P(TrayQuitTest, QuitInTheTrayMenuEndsTheProgramCleanly) {
  const Case& c = GetParam();
  if (QStandardPaths::findExecutable("trayer").isEmpty() || QStandardPaths::findExecutable("openbox").isEmpty() ||
      QStandardPaths::findExecutable("xdotool").isEmpty()) {
    TARNWICK_SKIP_OUTSIDE_CI("trayer, openbox and xdotool are needed");
  }
  if (qEnvironmentVariable("DISPLAY").isEmpty()) TARNWICK_SKIP_OUTSIDE_CI("needs an X server");
  tarnwick::testing::TempDir dir;
  const fs::path data = dir / "data";

  Helper windowManager("openbox", {"--sm-disable"});
  // The tray in the top left corner, as wide as one icon.
  Helper tray("trayer", {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "40", "--heighttype",
                         "pixel", "--height", "40", "--SetDockType", "true", "--expand", "false"});
  ASSERT_TRUE(waitFor([] { return !xtool("xdotool", {"search", "--class", "trayer"}).trimmed().isEmpty(); }));

  QProcess program;
  program.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray log;
  QObject::connect(&program, &QProcess::readyRead, [&] { log += program.readAll(); });
  program.start(TARNWICK_BINARY, {"--data", QString::fromStdString(data.string()), "house"});
  ASSERT_TRUE(program.waitForStarted());
  const auto running = [&] { return program.state() == QProcess::Running; };
  ASSERT_TRUE(waitFor([&] { return log.contains("started: the event loop runs") || !running(); })) << log.toStdString();
  ASSERT_TRUE(running()) << log.toStdString();

  // The icon: a small window of the program inside the tray; the reader window: a big one.
  QRect icon;
  const auto findIcon = [&] {
    for (const auto& [id, place] : programWindows()) {
      if (place.width() <= 48 && place.height() <= 48 && place.top() < 48 && place.left() < 48) icon = place;
    }
    return !icon.isEmpty();
  };
  ASSERT_TRUE(waitFor(findIcon)) << "no tray icon: " << log.toStdString();
  const auto readerWindow = [] {
    for (const auto& [id, place] : programWindows()) {
      if (place.width() >= 300 && place.height() >= 200) return id;
    }
    return QString();
  };
  ASSERT_TRUE(waitFor([&] { return !readerWindow().isEmpty(); })) << log.toStdString();

  // Opens the tray menu with a right click on the icon; the menu's place.
  const auto openMenu = [&] {
    const auto before = programWindows();
    QRect menu;
    waitFor([&] {
      xtool("xdotool", {"mousemove", QString::number(icon.center().x()), QString::number(icon.center().y()), "click", "3"});
      return waitFor([&] {
        for (const auto& [id, place] : programWindows()) {
          if (!before.contains(id) && place != icon) menu = place;
        }
        return !menu.isEmpty();
      }, 2s);
    }, 20s);
    return menu;
  };

  switch (c.window) {
    case Window::shown: break;
    case Window::closed:
      // The window manager's close (Alt+F4 in openbox): the window hides, the program stays.
      xtool("xdotool", {"windowactivate", "--sync", readerWindow(), "key", "--clearmodifiers", "alt+F4"});
      break;
    case Window::hiddenFromTheTray: {
      const QRect menu = openMenu();
      ASSERT_FALSE(menu.isEmpty()) << "the tray menu did not open";
      xtool("xdotool", {"key", "Down", "Return"});  // Show is off while the window shows: Hide
      break;
    }
  }
  if (c.window != Window::shown) {
    ASSERT_TRUE(waitFor([&] { return readerWindow().isEmpty(); })) << c.name << ": the window did not hide";
    ASSERT_TRUE(running()) << c.name << ": hiding the window ended the program " << log.toStdString();
  }

  const QRect menu = openMenu();
  ASSERT_FALSE(menu.isEmpty()) << "the tray menu did not open";
  // The screen with the menu open over the tray (this test's display is its own).
  QDir().mkpath(QStringLiteral(TARNWICK_SCREENSHOT_DIR));
  QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral(TARNWICK_SCREENSHOT_DIR "/tray-menu-") +
                                                       QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).section('/', 1) +
                                                       QStringLiteral(".png"));
  if (c.quit == Choice::click) {
    // Quit is the menu's last row.
    xtool("xdotool", {"mousemove", QString::number(menu.center().x()), QString::number(menu.bottom() - 8), "click", "1"});
  } else {
    xtool("xdotool", {"key", "Up", "Return"});  // up from the top: the last row, Quit
  }
  ASSERT_TRUE(waitFor([&] { return !running(); }, 40s)) << c.name << ": still running " << log.toStdString();
  log += program.readAll();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << c.name << ": " << log.toStdString();
  EXPECT_EQ(program.exitCode(), 0) << c.name << ": " << log.toStdString();
  EXPECT_TRUE(log.contains("quitting: the reader stops")) << c.name << ": " << log.toStdString();
  EXPECT_EQ(crashRecords(data), QStringList()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Tray, TrayQuitTest,
    ::testing::Values(Case{"ShownClicked", Window::shown, Choice::click},
                      Case{"ShownKeys", Window::shown, Choice::keys},
                      Case{"ClosedClicked", Window::closed, Choice::click},
                      Case{"ClosedKeys", Window::closed, Choice::keys},
                      Case{"HiddenFromTheTrayClicked", Window::hiddenFromTheTray, Choice::click},
                      Case{"HiddenFromTheTrayKeys", Window::hiddenFromTheTray, Choice::keys}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwick::app
