// The application over a real reader: a temporary --data folder holding Debian's WordNet DSL
// (package goldendict-wordnet, added with `dictprobe library --data DIR add`, as the run command
// does), the delegate and the reader window in this process, and the real program for a second
// start and for signals. Screenshots of every window go to <build>/screenshots.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWebEngineView>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <memory>
#include <optional>

#include "app/app_delegate.h"
#include "app_launch.h"
#include "app/host_texts.h"
#include "app/appearance.h"
#include "app/reader_window.h"
#include "app/single_instance.h"
#include "app/status_item.h"
#include "lookup/lookup_view_model.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "web_article_dictionary.h"
#include "session/reader_composition.h"
#include "settings/user_settings.h"
#include "shell/storage_context.h"
#include "temp_dir.h"
#include "dict/readable_text.h"
#include "ui/article/article_view.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/result_list.h"
#include "ui/reader/search_pane.h"
#include "ui/reader/search_field.h"
#include "ui/reader_root_host.h"
#include "ui/reader/reader_root_view.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::saveScreenshot;
using testing::waitFor;

std::optional<fs::path> wordnetDsl() {
  const fs::path folder = "/usr/share/goldendict-wordnet";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().string().ends_with(".dsl.dz")) return entry.path();
  }
  return std::nullopt;
}

// The process's threads by name (Qt's own helpers included).
std::multiset<std::string> threadNames() {
  std::multiset<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

std::string describe(const std::multiset<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += n + "; ";
  return out;
}

class ReaderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dsl = wordnetDsl();
    if (!dsl) TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet is not installed");
    data_ = dir_ / "data";
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data_.string(), "add", dsl->string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }

  std::unique_ptr<AppDelegate> start(bool tray, std::optional<std::string> language = std::nullopt) {
    return startApp(data_, tray, std::move(language));
  }

  static ui::ReaderRootView* rootView(AppDelegate& delegate) {
    ui::ReaderRootView* view = nullptr;
    waitForRootView(delegate, view);
    return view;
  }

  // The shown article: its first headword, then its readable text (whatever renderer shows it).
  static QString article(AppDelegate& delegate) {
    auto* view = delegate.readerWindow().rootHost()->rootView();
    if (!view) return QString();
    const auto& entry = view->articlePane()->shownEntry();
    if (!entry || entry->headwords.empty()) return QString();
    return QString::fromStdString(entry->headwords.front() + "\n" + dict::readableText(entry->markup));
  }

  static bool showsArticle(AppDelegate& delegate, const QString& headword) {
    return waitFor([&] { return article(delegate).startsWith(headword + QStringLiteral("\n"), Qt::CaseInsensitive); });
  }

  static void typeAndSubmit(ui::ReaderRootView& view, const QString& word) {
    view.searchField()->setFocus();
    view.searchField()->selectAll();
    QTest::keyClicks(view.searchField(), word);
    QTest::keyClick(view.searchField(), Qt::Key_Return);
  }

  tarnwick::testing::TempDir dir_;
  fs::path data_;
};

TEST_F(ReaderWindowTest, TypingAWordShowsItsWordNetArticleInTheLightAndDarkThemes) {
  auto delegate = start(false);
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  typeAndSubmit(*view, "house");
  ASSERT_TRUE(showsArticle(*delegate, "house")) << article(*delegate).toStdString();
  EXPECT_TRUE(article(*delegate).contains("dwelling")) << article(*delegate).toStdString();
  EXPECT_GE(view->resultList()->rowCount(), 1);
  delegate->appearance().select(HostTheme::light);
  saveScreenshot(delegate->readerWindow(), "reader-light");

  // View › Theme › Dark: the whole application turns dark; the reader is handed no scheme.
  QAction* dark = nullptr;
  for (QAction* action : delegate->readerWindow().findChildren<QAction*>()) {
    if (action->text() == "Dark") dark = action;
  }
  ASSERT_NE(dark, nullptr);
  dark->trigger();
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 128);
  EXPECT_EQ(delegate->storage().application->text(kThemeKey), "dark");
  EXPECT_EQ(delegate->reader().host().defaults->text("hostColorScheme"), "");
  QTest::qWait(0);
  saveScreenshot(delegate->readerWindow(), "reader-dark");
  delegate->appearance().select(HostTheme::light);
}

TEST_F(ReaderWindowTest, AltAndTheMnemonicOrF10OpenTheMenus) {
  struct Case {
    const char* code;
    Qt::Key key;  // the File menu's mnemonic
  };
  for (const Case& c : {Case{"en", Qt::Key_F}, Case{"de", Qt::Key_D}, Case{"ja", Qt::Key_F}}) {
    SCOPED_TRACE(c.code);
    auto delegate = start(false, c.code);
    ASSERT_NE(rootView(*delegate), nullptr);
    ReaderWindow& window = delegate->readerWindow();
    QApplication::setActiveWindow(&window);  // no window manager on the display
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
    QMenu* file = window.menuBar()->actions().at(0)->menu();
    QTest::keyClick(&window, c.key, Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return file->isVisible(); })) << window.menuBar()->actions().at(0)->text().toStdString();
    QTest::keyClick(file, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !file->isVisible(); }));
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
    QTest::keyClick(&window, Qt::Key_F10);
    ASSERT_TRUE(waitFor([&] { return file->isVisible(); }));
    file->hide();
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    delegate->quit();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  }
}

TEST_F(ReaderWindowTest, GermanAndRightToLeftInterfacesTranslateTheWindowAndMirrorIt) {
  struct Case {
    const char* code;
    const char* title;     // the window's title
    const char* fileMenu;  // the first menu's title
    Qt::LayoutDirection direction;
    const char* screenshot;
  };
  for (const Case& c : {Case{"de", "Tarnwick Beta", "&Datei", Qt::LeftToRight, "reader-german"},
                        Case{"fa", nullptr, nullptr, Qt::RightToLeft, "reader-persian-rtl"},
                        Case{"he", nullptr, nullptr, Qt::RightToLeft, "reader-hebrew-rtl"}}) {
    auto delegate = start(false, c.code);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr) << c.code;
    QSignalSpy painted(view->articlePane(), &ui::ArticlePane::articleShown);
    typeAndSubmit(*view, "house");
    ASSERT_TRUE(showsArticle(*delegate, "house")) << c.code;
    ASSERT_TRUE(waitFor([&] {
      return painted.count() > 0 && view->searchPane()->resultList()->isVisible() && view->resultList()->rowCount() > 0;
    })) << c.code << ": the article is painted beside its results";
    ReaderWindow& window = delegate->readerWindow();
    const QString fileMenu = window.menuBar()->actions().at(0)->text();
    if (c.title) {
      EXPECT_EQ(window.windowTitle(), c.title) << c.code;
    }
    if (c.fileMenu) {
      EXPECT_EQ(fileMenu, c.fileMenu) << c.code;
    }
    EXPECT_NE(fileMenu, "&File") << c.code << ": the menus are translated";
    EXPECT_EQ(window.quitAction()->text(), hostText("Quit")) << c.code;
    EXPECT_NE(window.quitAction()->text(), "Quit") << c.code;
    EXPECT_EQ(window.layoutDirection(), c.direction) << c.code;
    EXPECT_EQ(view->layoutDirection(), c.direction) << c.code;
    EXPECT_EQ(delegate->storage().application->text("host.language"), c.code) << "the launch choice is kept";
    window.menuBar()->actions().at(0)->menu()->popup(window.mapToGlobal(QPoint(0, 0)));
    saveScreenshot(window, c.screenshot);
    window.menuBar()->actions().at(0)->menu()->hide();
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    delegate->quit();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  }
}

TEST_F(ReaderWindowTest, ASecondStartHandsItsWordToTheRunningWindowAndExits) {
  SingleInstance instance(QString::fromStdString(data_.string()));
  ASSERT_EQ(instance.claim(QString()), SingleInstance::Role::first);
  auto delegate = start(false);
  QObject::connect(&instance, &SingleInstance::activated, delegate.get(), &AppDelegate::activate);
  delegate->activate("house");
  ASSERT_TRUE(showsArticle(*delegate, "house"));

  QProcess second;
  second.start(TARNWICK_BINARY, {"--data", QString::fromStdString(data_.string()), "tree"});
  ASSERT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }))
      << "the second start must hand over and exit";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  ASSERT_TRUE(showsArticle(*delegate, "tree")) << article(*delegate).toStdString();
  EXPECT_TRUE(delegate->readerWindow().isVisible());
  saveScreenshot(delegate->readerWindow(), "reader-second-start-tree");
}

TEST_F(ReaderWindowTest, ClosingTheWindowKeepsTheProcessWithATrayAndQuitsWithoutOne) {
  {
    auto delegate = start(true);
    ASSERT_NE(rootView(*delegate), nullptr);
    QSystemTrayIcon* item = delegate->statusItem().statusItem();
    ASSERT_NE(item, nullptr) << "a tray: the status item is installed";
    QStringList entries;
    for (QAction* action : item->contextMenu()->actions()) entries << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(entries, (QStringList{"Show Tarnwick", "Hide Tarnwick", "-", "Quit Tarnwick"}));
    EXPECT_EQ(item->toolTip(), trayTooltip());
    const QList<QAction*> actions = item->contextMenu()->actions();
    // Show only while the window is hidden, Hide only while it shows.
    const auto offers = [&](bool show, bool hide) {
      return waitFor([&] { return actions[0]->isEnabled() == show && actions[1]->isEnabled() == hide; });
    };
    EXPECT_TRUE(offers(false, true));
    delegate->readerWindow().close();
    EXPECT_FALSE(delegate->readerWindow().isVisible());
    EXPECT_FALSE(delegate->isQuitting());
    EXPECT_TRUE(offers(true, false));
    actions[0]->trigger();  // the status item's Show brings the same window back
    EXPECT_TRUE(delegate->readerWindow().isVisible());
    EXPECT_TRUE(offers(false, true));
    // Left maximised and minimised, it comes back maximised.
    delegate->readerWindow().showMaximized();
    delegate->readerWindow().showMinimized();
    ASSERT_TRUE(waitFor([&] { return delegate->readerWindow().isMinimized(); }));
    EXPECT_TRUE(offers(true, true));
    actions[0]->trigger();
    EXPECT_FALSE(delegate->readerWindow().isMinimized());
    EXPECT_TRUE(delegate->readerWindow().isMaximized());
    delegate->readerWindow().showNormal();
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    delegate->quit();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  }
  auto delegate = start(false);
  ASSERT_NE(rootView(*delegate), nullptr);
  EXPECT_EQ(delegate->statusItem().statusItem(), nullptr) << "no tray: no item";
  QSignalSpy finished(delegate.get(), &AppDelegate::finished);
  delegate->readerWindow().close();
  EXPECT_TRUE(delegate->isQuitting()) << "no tray: closing the window quits";
  ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
}

// The window opens again as it was left: maximised, or where and as large as it stood, brought
// inside the screen's available area when it was left partly outside it. The first start keeps the
// default size. (Xvfb has no window manager here: maximising sets the window's state only.)
TEST_F(ReaderWindowTest, TheWindowOpensAgainAsItWasLeft) {
  struct Case {
    const char* name;
    bool maximised;
    QRect left;  // the window's own area (without a frame here; at least its minimum size)
  };
  const Case cases[] = {
      {"maximised", true, QRect(140, 100, 960, 640)},
      {"maximised, its normal place partly outside the screen", true, QRect(600, 500, 960, 640)},
      {"normal", false, QRect(120, 90, 1000, 700)},
      {"partly below and right of the screen", false, QRect(700, 600, 1000, 700)},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A data folder of its own for each case, holding the same dictionary.
    data_ = dir_ / ("data-" + std::to_string(++round));
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data_.string(), "add", wordnetDsl()->string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    {
      auto delegate = start(false);
      ASSERT_NE(rootView(*delegate), nullptr);
      ReaderWindow& window = delegate->readerWindow();
      EXPECT_EQ(window.width(), 900) << "a first start: the default size";
      EXPECT_FALSE(window.isMaximized());
      window.setGeometry(c.left);
      ASSERT_TRUE(waitFor([&] { return window.geometry() == c.left; }))
          << window.minimumWidth() << "x" << window.minimumHeight();
      if (c.maximised) {
        window.showMaximized();
        ASSERT_TRUE(waitFor([&] { return window.isMaximized(); }));
      }
      quitApp(delegate);
    }
    auto delegate = start(false);
    ASSERT_NE(rootView(*delegate), nullptr);
    ReaderWindow& window = delegate->readerWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.isMaximized(), c.maximised);
    saveScreenshot(window, QStringLiteral("reader-window-reopened-%1").arg(c.maximised ? "maximised" : "normal"));
    // Back to its normal place (a maximised one too), inside the screen's available area.
    if (c.maximised) {
      window.showNormal();
      ASSERT_TRUE(waitFor([&] { return !window.isMaximized(); }));
    }
    const QRect area = window.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " in " << area.width() << "x" << area.height();
    EXPECT_EQ(window.size(), c.left.size());
    if (area.contains(c.left)) {
      EXPECT_EQ(window.geometry(), c.left);
    }
    quitApp(delegate);
  }
}

TEST_F(ReaderWindowTest, QuitStopsTheReaderWritesItsPlaceAndLeavesNoWorkerThread) {
  const auto before = threadNames();
  {
    auto delegate = start(false);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    typeAndSubmit(*view, "house");
    ASSERT_TRUE(showsArticle(*delegate, "house"));
    EXPECT_GT(threadNames().count("app_tests"), before.count("app_tests")) << "the reader's workers run";
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    delegate->readerWindow().quitAction()->trigger();  // File › Quit (Ctrl+Q)
    // Within the reader's shutdown limit (10 s) and a loaded machine's margin.
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 30s));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(delegate->reader().lifecycle().currentSession());
  }
  // The engine's threads carry the program's name (Qt names its own: its pool's idle threads,
  // the D-Bus and X connections, which QApplication ends).
  const auto after = threadNames();
  EXPECT_EQ(after.count("app_tests"), before.count("app_tests"))
      << "every worker thread of the reader has ended; before: " << describe(before) << " after: " << describe(after);

  // The next start finds the look-up where the quit left it.
  auto delegate = start(false);
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(showsArticle(*delegate, "house")) << article(*delegate).toStdString();
  EXPECT_EQ(view->searchField()->text(), "house");
}

// Starting the web engine holds the window's thread for a few hundred milliseconds and costs the
// memory of its processes: it starts for the first HTML article, or with the window when HTML
// articles were shown before. DSL and dictd articles never need it.
TEST_F(ReaderWindowTest, TheWebEngineStartsOnlyForHtmlArticlesOrWithTheWindowWhenTheyWereShownBefore) {
  using settings::UserSettings;
  const auto hint = [&] {
    return UserSettings::webArticlesAtStart.value(shell::dataFolderContext("tests", data_).defaults.get());
  };
  const auto webViews = [](ui::ReaderRootView& view) {
    return view.articlePane()->findChildren<QWebEngineView*>().size();
  };
  const auto add = [&](const char* path) {
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data_.string(), "add", path});
    ASSERT_EQ(added.exitCode, 0) << added.output;
  };

  // With the hint on, the web view starts with the window (here, a library of DSL only, which
  // needs none: it turns the hint off once loaded).
  ASSERT_TRUE(UserSettings::webArticlesAtStart.write(shell::dataFolderContext("tests", data_).defaults, true));
  {
    auto delegate = start(false);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(waitFor([&] { return webViews(*view) == 1; }));
    EXPECT_TRUE(waitFor([&] { return !hint(); }));
  }
  // With it off, DSL and dictd articles never start the web engine; the dictd one is drawn as
  // preformatted text.
  add("/usr/share/dictd/wn.index");
  {
    auto delegate = start(false);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    typeAndSubmit(*view, "house");
    ASSERT_TRUE(showsArticle(*delegate, "house"));
    for (const auto format : {dict::DictionaryFormat::dictd, dict::DictionaryFormat::dsl}) {
      ASSERT_TRUE(selectEntryOfFormat(*view, format)) << static_cast<int>(format);
      EXPECT_EQ(view->articlePane()->articleView()->objectName(),
                format == dict::DictionaryFormat::dictd ? "article.preformatted" : "article.structured-text");
    }
    EXPECT_EQ(webViews(*view), 0);
    EXPECT_FALSE(hint());
  }
  // An HTML article (FreeDict English-French's, TEI) starts it and turns the hint on.
  if (!webArticleDictionaryInstalled()) TARNWICK_SKIP_OUTSIDE_CI(kNoWebArticleDictionary);
  add(webArticleDictionary().c_str());
  {
    auto delegate = start(false);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(webViews(*view), 0);
    typeAndSubmit(*view, "house");
    ASSERT_TRUE(showsArticle(*delegate, "house"));
    ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::tei));
    EXPECT_TRUE(waitFor([&] { return webViews(*view) == 1 && hint(); }));
    EXPECT_EQ(view->articlePane()->articleView()->objectName(), "article.html");
  }
}

TEST_F(ReaderWindowTest, SigtermAndSigintTakeTheQuitRoadAndExitWithStatusZero) {
  for (const int number : {SIGTERM, SIGINT}) {
    QProcess program;
    program.start(TARNWICK_BINARY, {"--data", QString::fromStdString(data_.string()), "house"});
    const QString socket = SingleInstance(QString::fromStdString(data_.string())).socketPath();
    // Sent once the start is over (a signal the window does not take in time ends the process).
    QByteArray started;
    ASSERT_TRUE(waitFor([&] {
      started += program.readAllStandardError();
      return started.contains("started: the event loop runs") || program.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(QFileInfo::exists(socket));
    ASSERT_EQ(program.state(), QProcess::Running) << started.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), number);
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }, 30s));
    const std::string log = (started + program.readAllStandardError()).toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << number << log;
    EXPECT_EQ(program.exitCode(), 0) << number << log;
    EXPECT_NE(log.find("signal " + std::to_string(number) + ": quitting"), std::string::npos) << log;
    EXPECT_FALSE(QFileInfo::exists(socket)) << "the socket goes with the instance";
    if (::geteuid() == 0) {
      EXPECT_NE(log.find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos) << "running as root is logged";
    }
  }
}

// A program whose UI thread is held (a test build's --busy-for-test) still ends on a signal: the
// watchdog ends it when the window does not take the signal, a second signal at once. The bound
// (20 s) is generous; the program must not need the event loop to go.
TEST_F(ReaderWindowTest, SignalsEndAProgramWhoseWindowIsBusy) {
  struct Case {
    std::vector<int> signals;
    int status;
    const char* logged;
  };
  const Case cases[] = {
      {{SIGTERM}, 128 + SIGTERM, "did not take the signal in time"},
      {{SIGINT}, 128 + SIGINT, "did not take the signal in time"},
      {{SIGINT, SIGINT}, 128 + SIGINT, ""},
  };
  for (const auto& c : cases) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TARNWICK_TEST_HOOKS", "1");
    program.setProcessEnvironment(environment);
    program.start(TARNWICK_BINARY, {"--data", QString::fromStdString(data_.string()), "--busy-for-test", "house"});
    QByteArray log;
    ASSERT_TRUE(waitFor([&] {
      log += program.readAllStandardError();
      return log.contains("busy for the test") || program.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(program.state(), QProcess::Running) << log.toStdString();
    for (const int number : c.signals) ::kill(static_cast<pid_t>(program.processId()), number);
    const bool ended = waitFor([&] { return program.state() == QProcess::NotRunning; }, 20s);
    if (!ended) {
      program.kill();
      program.waitForFinished();
    }
    log += program.readAllStandardError();
    ASSERT_TRUE(ended) << c.signals.size() << " signal(s) " << c.signals.front() << log.toStdString();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), c.status) << log.toStdString();
    EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
  }
}

}  // namespace
}  // namespace tarnwick::app
