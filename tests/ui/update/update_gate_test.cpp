// The beta update gate in the running application over Debian's WordNet DSL:
//  - a QA build against a signed feed on 127.0.0.1: "Check for Updates…" finds a verified free
//    release (installed over two years ago), the grace notice appears above the reader; past the
//    deadline the required screen replaces the reader and its zoom commands leave the menus and
//    their keys; light, dark and right-to-left screenshots;
//  - the Debian build (no feed, no key): neither notice nor screen even with an overdue stored
//    obligation, and "Check for Updates…" says the package manager provides updates.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <chrono>

#include "app/app_delegate.h"
#include "app/appearance.h"
#include "app/reader_window.h"
#include "lookup/lookup_view_model.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/search_field.h"
#include "ui/reader_root_host.h"
#include "ui/update/beta_update_view.h"
#include "update_test_feed.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using tarnwick::testing::saveScreenshot;
using tarnwick::testing::waitFor;

update::PolicyDate at(int y, unsigned m, unsigned d) {
  return update::PolicyDate::fromSystem(sys_days(year(y) / month(m) / day(d)) + hours(12));
}

std::optional<fs::path> wordnetDsl() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/share/goldendict-wordnet", error)) {
    if (entry.path().string().ends_with(".dsl.dz")) return entry.path();
  }
  return std::nullopt;
}

QStringList menuTexts(QMenu* menu) {
  QStringList texts;
  for (QAction* action : menu->actions()) texts << action->text();
  return texts;
}

QMenu* viewMenu(ReaderWindow& window) {
  for (QAction* action : window.menuBar()->actions()) {
    if (QString(action->text()).remove(QLatin1Char('&')) == "View") return action->menu();  // "&View"
  }
  return nullptr;
}

template <class T>
T* visibleChild(QWidget& root, const char* name) {
  auto* child = root.findChild<T*>(QString::fromLatin1(name));
  return child && child->isVisible() ? child : nullptr;
}

class UpdateGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dsl = wordnetDsl();
    if (!dsl) TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet is not installed");
    data_ = dir_ / "data";
    const auto added = tarnwick::testing::runTool(
        {DICTPROBE_BINARY, "library", "--data", data_.string(), "add", dsl->string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }

  // Starts the application; `record` is stored as the beta update record first.
  std::unique_ptr<AppDelegate> start(const update::PolicyRecord& record,
                                     std::optional<update::UpdateSettings> feed) {
    AppOptions options;
    options.dataFolder = data_;
    options.trayAvailable = [] { return false; };
    options.watchPortal = false;
    options.language = "en";
    options.updater = [this, record, feed](update::HostUpdater::Options& o) {
      const std::string json = record.encode();
      o.defaults->set(std::string(update::kBetaUpdatePolicyKey), settings::Data(json.begin(), json.end()));
      o.identity.bundleID =
          std::string(feed ? update::kUpdaterQualityAssuranceID : shell::BuildIdentity::kReleaseID);
      o.identity.variant.reset();
      o.identity.buildNumber = "2";
      o.settings = feed.value_or(update::UpdateSettings{});
      o.trust = net::HttpsClient::Trust::testAuthority(loopback_.server.caFile());
      o.system = update::SystemFacts{"12", "x86_64", "2"};
      o.stagingFolder = dir_ / "cache/Updates";
      o.installRoot = dir_ / "prefix";
      o.now = [this] { return clock_; };
    };
    auto delegate = std::make_unique<AppDelegate>(std::move(options));
    delegate->didFinishLaunching();
    delegate->activate(QString());
    return delegate;
  }

  static ui::ReaderRootView* readyView(AppDelegate& delegate) {
    ui::ReaderRootView* view = nullptr;
    waitFor([&] {
      view = delegate.readerWindow().rootHost()->rootView();
      return view && delegate.reader().lifecycle().isActive() &&
             view->viewModel()->published().activeSourceAvailable.get();
    });
    return view;
  }

  tarnwick::testing::TempDir dir_;
  fs::path data_;
  tarnwick::testing::LoopbackFeed loopback_{dir_.path()};
  update::PolicyDate clock_ = at(2027, 6, 1);
};

TEST_F(UpdateGateTest, AQaBuildShowsTheGraceNoticeThenTheRequiredScreen) {
  loopback_.serve(loopback_.release("3"), &loopback_.key, &loopback_.key);
  auto delegate = start({at(2025, 1, 1), {}}, loopback_.settings());
  ReaderWindow& window = delegate->readerWindow();
  ui::ReaderRootView* view = readyView(*delegate);
  ASSERT_NE(view, nullptr);
  QMenu* menu = viewMenu(window);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menuTexts(menu).contains("Zoom In"));
  EXPECT_FALSE(visibleChild<QWidget>(window, "host.beta-update.panel"));  // waiting: the reader alone
  delegate->appearance().select(HostTheme::light);

  // Check for Updates…: the verified release is offered; "Not Now" keeps the program as it is.
  ASSERT_TRUE(waitFor([&] { return window.updatesAction()->isEnabled(); }));
  window.updatesAction()->trigger();
  QMessageBox* offer = nullptr;
  ASSERT_TRUE(
      waitFor([&] { return (offer = window.findChild<QMessageBox*>("host.update.offer")) != nullptr; }));
  ASSERT_TRUE(waitFor([&] { return offer->isVisible(); }));
  saveScreenshot(*offer, "update_offer_light");
  offer->reject();

  ASSERT_TRUE(waitFor([&] { return visibleChild<QLabel>(window, "host.beta-update.grace") != nullptr; }));
  EXPECT_TRUE(visibleChild<QLabel>(window, "host.beta-update.grace")->text() == "Beta update available");
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(menuTexts(menu).contains("Zoom In"));
  auto* install = window.findChild<QPushButton*>("host.beta-update.install");
  ASSERT_NE(install, nullptr);
  EXPECT_TRUE(waitFor([&] { return install->isEnabled(); }));
  EXPECT_FALSE(visibleChild<QPushButton>(window, "host.beta-update.backup") == nullptr);
  saveScreenshot(window, "update_grace_light");
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(window, "update_grace_dark");
  delegate->appearance().select(HostTheme::light);

  // Past the deadline the next refresh (here an activation) requires the update.
  const auto zoomBefore = view->viewModel()->articleZoom();
  clock_ = at(2027, 7, 2);
  delegate->updater().betaPolicy().refresh();
  ASSERT_TRUE(waitFor([&] { return visibleChild<QLabel>(window, "host.beta-update.required") != nullptr; }));
  EXPECT_FALSE(view->isVisible());
  EXPECT_FALSE(menuTexts(menu).contains("Zoom In"));
  EXPECT_FALSE(menuTexts(menu).contains("Actual Size"));
  auto* panel = window.findChild<QWidget*>("host.beta-update.panel");
  EXPECT_LE(panel->width(), 620);
  QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
  QTest::qWait(50);
  EXPECT_DOUBLE_EQ(view->viewModel()->articleZoom(), zoomBefore);  // the shortcuts do nothing
  saveScreenshot(window, "update_required_light");
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(window, "update_required_dark");
  delegate->language().select(shell::HostLanguage::hebrew);
  // Right to left: "Update…" is the rightmost button.
  QPushButton* quitButton = nullptr;
  for (auto* button : panel->findChildren<QPushButton*>()) {
    if (button->isVisible() && button != install && button->objectName().isEmpty()) quitButton = button;
  }
  ASSERT_NE(quitButton, nullptr);
  ASSERT_TRUE(waitFor([&] {
    return window.layoutDirection() == Qt::RightToLeft &&
           install->mapTo(&window, QPoint()).x() > quitButton->mapTo(&window, QPoint()).x();
  }));
  EXPECT_NE(visibleChild<QLabel>(window, "host.beta-update.required")->text(), "Beta update required");
  saveScreenshot(window, "update_required_rtl");
  delegate->language().select(shell::HostLanguage::english);
  delegate->appearance().select(HostTheme::light);

  // Running the release clears the obligation at the next start; here a user check that finds
  // the release no longer runs on this machine retires it, and the reader comes back.
  testing::TestRelease elsewhere = loopback_.release("3");
  elsewhere.architectures = {"sparc64"};
  loopback_.serve(elsewhere, &loopback_.key, &loopback_.key);
  QTest::mouseClick(install, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
  EXPECT_TRUE(menuTexts(menu).contains("Zoom In"));
  EXPECT_FALSE(visibleChild<QWidget>(window, "host.beta-update.panel"));
  if (auto* box = window.findChild<QMessageBox*>("host.update.up-to-date")) box->accept();

  delegate->quit();
  EXPECT_TRUE(waitFor([&] { return !delegate->reader().lifecycle().isActive(); }));
}

// A signed feed's version is still text from outside: the offer shows its markup as written (no
// link), its U+202E made visible (nothing after it turned around), and 10,000 characters of it
// cut in the middle, so that the box with its buttons stays inside the screen.
TEST_F(UpdateGateTest, TheOfferShowsTheFeedsVersionPlainAndInsideTheScreen) {
  testing::TestRelease release = loopback_.release("3");
  release.displayVersion = "<a href=x>4</a> " + std::string(10'000, '7') + "\u202Eexe.txt";
  loopback_.serve(release, &loopback_.key, &loopback_.key);
  auto delegate = start({at(2025, 1, 1), {}}, loopback_.settings());
  ReaderWindow& window = delegate->readerWindow();
  ASSERT_NE(readyView(*delegate), nullptr);
  ASSERT_TRUE(waitFor([&] { return window.updatesAction()->isEnabled(); }));
  window.updatesAction()->trigger();
  QMessageBox* offer = nullptr;
  ASSERT_TRUE(waitFor([&] { return (offer = window.findChild<QMessageBox*>("host.update.offer")) != nullptr; }));
  ASSERT_TRUE(waitFor([&] { return offer->isVisible(); }));
  QApplication::processEvents();
  EXPECT_EQ(offer->textFormat(), Qt::PlainText);
  const QString text = offer->text();
  EXPECT_TRUE(text.contains("<a href=x>4</a>")) << text.toStdString();
  EXPECT_FALSE(text.contains(QChar(0x202E)));
  EXPECT_TRUE(text.contains(QString(QChar(0xFFFD)) + "exe.txt")) << "the direction control shown as a mark";
  EXPECT_TRUE(text.contains(QChar(0x2026))) << "cut";
  EXPECT_LT(text.size(), 1000);
  for (QLabel* label : offer->findChildren<QLabel*>()) {
    if (label->text() != text) continue;
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
  const QRect area = offer->screen()->availableGeometry();
  EXPECT_LE(offer->frameGeometry().width(), area.width());
  EXPECT_LE(offer->frameGeometry().height(), area.height());
  auto* install = offer->findChild<QPushButton*>("host.update.offer.install");
  ASSERT_NE(install, nullptr);
  EXPECT_TRUE(install->isVisible());
  EXPECT_TRUE(offer->rect().contains(QRect(install->mapTo(offer, QPoint()), install->size())));
  saveScreenshot(*offer, "update_offer_hostile_version");
  offer->reject();
  delegate->quit();
  EXPECT_TRUE(waitFor([&] { return !delegate->reader().lifecycle().isActive(); }));
}

TEST_F(UpdateGateTest, TheDebianBuildShowsNeitherAndNamesThePackageManager) {
  // Even an overdue obligation stored by an earlier build never hides the reader here.
  auto delegate =
      start({at(2024, 1, 1), update::Obligation{update::Grace{"3", at(2026, 1, 1)}}}, std::nullopt);
  ReaderWindow& window = delegate->readerWindow();
  ui::ReaderRootView* view = readyView(*delegate);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(delegate->updater().betaPolicy().phase(), update::Phase::inactive());
  EXPECT_TRUE(view->isVisible());
  EXPECT_FALSE(visibleChild<QWidget>(window, "host.beta-update.panel"));
  EXPECT_TRUE(menuTexts(viewMenu(window)).contains("Zoom In"));
  ASSERT_TRUE(window.updatesAction()->isEnabled());
  window.updatesAction()->trigger();
  QMessageBox* notice = nullptr;
  ASSERT_TRUE(waitFor(
      [&] { return (notice = window.findChild<QMessageBox*>("host.update.package-manager")) != nullptr; }));
  EXPECT_EQ(notice->text(), "Updates are provided by your distribution's package manager.");
  ASSERT_TRUE(waitFor([&] { return notice->isVisible(); }));
  saveScreenshot(window, "update_debian_reader");
  saveScreenshot(*notice, "update_debian_package_manager");
  notice->accept();
  EXPECT_TRUE(loopback_.server.requests().empty());  // nothing reached the network
  delegate->quit();
  EXPECT_TRUE(waitFor([&] { return !delegate->reader().lifecycle().isActive(); }));
}

}  // namespace
}  // namespace tarnwick::app
