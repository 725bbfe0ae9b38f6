// The ribbon, the strip toggle and the controls bar over a real reader session on Debian's dictd
// GCIDE and WordNet (added with `dictprobe library --data DIR add`): muting GCIDE takes its
// entries out of the results and the article, a drop reorders the chips and the order survives a
// restart (Registry.sqlite), the strip toggle's setting and count, and the zoom accessor and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "app/app_delegate.h"
#include "chrome_test_support.h"
#include "lookup/lookup_view_model.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "settings/user_settings.h"
#include "temp_dir.h"
#include "ui/chrome/controls_bar.h"
#include "ui/chrome/dictionary_ribbon.h"
#include "ui/chrome/dictionary_strip_toggle.h"
#include "installed.h"

namespace tarnwick::ui::chrome {
namespace {

namespace fs = std::filesystem;
using testing::waitFor;

constexpr const char* kGcide = "/usr/share/dictd/gcide.index";
constexpr const char* kWordNet = "/usr/share/dictd/wn.index";

class ReaderChromeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kGcide) || !fs::exists(kWordNet)) TARNWICK_SKIP_OUTSIDE_CI("dict-gcide and dict-wn are not installed");
    testing::useLook(false);
    data_ = dir_ / "data";
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data_.string(), "add", kGcide, kWordNet});
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }

  // A reader over the data folder, active, and its view model.
  std::shared_ptr<lookup::LookupViewModel> start() {
    app::AppOptions options;
    options.dataFolder = data_;
    options.trayAvailable = [] { return false; };
    options.watchPortal = false;
    delegate_ = std::make_unique<app::AppDelegate>(std::move(options));
    delegate_->didFinishLaunching();
    delegate_->activate(QString());
    std::shared_ptr<lookup::LookupViewModel> vm;
    waitFor([&] {
      auto session = delegate_->reader().lifecycle().currentSession();
      vm = session ? std::dynamic_pointer_cast<lookup::LookupViewModel>(session->vm()) : nullptr;
      return vm && delegate_->reader().lifecycle().isActive() && vm->ribbonSources().size() == 2;
    });
    return vm;
  }
  std::shared_ptr<settings::SettingsStore> defaults() { return delegate_->reader().host().defaults; }

  void stop() {
    bool stopped = false;
    delegate_->reader().deactivateAndWait([&](bool) { stopped = true; });
    waitFor([&] { return stopped; });
    delegate_.reset();
  }

  static std::vector<std::string> titles(const lookup::LookupViewModel& vm) {
    std::vector<std::string> out;
    for (const auto& d : vm.ribbonSources()) out.push_back(d.title());
    return out;
  }
  static std::vector<std::string> resultSources(const lookup::LookupViewModel& vm) {
    std::vector<std::string> out;
    const lookup::SearchState state = vm.published().searchState.get();
    if (const auto* shown = std::get_if<lookup::SearchShown>(&state)) {
      for (const auto& entry : shown->results) out.push_back(entry.sourceTitle);
    }
    return out;
  }
  static bool hasSource(const std::vector<std::string>& sources, std::string_view prefix) {
    return std::any_of(sources.begin(), sources.end(), [&](const std::string& s) { return s.starts_with(prefix); });
  }
  static QWidget* chipOf(DictionaryRibbon& ribbon, std::string_view titlePrefix) {
    for (QWidget* chip : ribbon.chips()) {
      if (chip->accessibleName().toStdString().starts_with(titlePrefix)) return chip;
    }
    return nullptr;
  }

  tarnwick::testing::TempDir dir_;
  fs::path data_;
  std::unique_ptr<app::AppDelegate> delegate_;
};

TEST_F(ReaderChromeTest, MutingGcideTakesItsEntriesOutOfResultsAndArticle) {
  auto vm = start();
  ASSERT_NE(vm, nullptr);
  QWidget window;
  int finds = 0;
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new ControlsBar(vm, defaults(), [&] { ++finds; }, &window);
  auto* toggle = new DictionaryStripToggle(vm, defaults(), &window);
  bar->setIndexingStatus(delegate_->reader().lifecycle().currentSession()->indexingStatus());
  layout->addWidget(bar);
  layout->addWidget(toggle, 0, Qt::AlignRight);
  window.resize(900, 80);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(waitFor([&] { return bar->ribbon()->chips().size() == 2; }));
  EXPECT_EQ(toggle->count(), 2);
  // The chips' row lets the panel's sheen through: nothing under the chips paints a flat band.
  auto* scroll = bar->ribbon()->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  for (QWidget* layer : {scroll->widget(), scroll->viewport(), static_cast<QWidget*>(scroll)}) {
    EXPECT_FALSE(layer->autoFillBackground()) << layer->metaObject()->className();
  }
  EXPECT_FALSE(bar->findChild<QToolButton*>(QStringLiteral("controls.find"))->isEnabled());
  EXPECT_FALSE(bar->findChild<QToolButton*>(QStringLiteral("controls.pause"))->isVisible());  // nothing to index

  delegate_->reader().lookUp("house", session::ReaderSearchMode::headword);
  ASSERT_TRUE(waitFor([&] {
    const auto sources = resultSources(*vm);
    return hasSource(sources, "The Collaborative") && hasSource(sources, "WordNet");
  })) << resultSources(*vm).size();
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(vm->selectedEntry()); }));
  ASSERT_TRUE(waitFor([&] { return bar->findChild<QToolButton*>(QStringLiteral("controls.find"))->isEnabled(); }));
  testing::saveLookScreenshots(window, QStringLiteral("controls-bar"), [&](bool rtl) {
    vm->published().uiLocale.set(rtl ? "he" : "en");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  });

  // A click on the GCIDE chip mutes it for the session.
  QWidget* gcide = chipOf(*bar->ribbon(), "The Collaborative");
  ASSERT_NE(gcide, nullptr);
  QTest::mouseClick(gcide, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] {
    const auto sources = resultSources(*vm);
    return !sources.empty() && !hasSource(sources, "The Collaborative");
  }));
  ASSERT_TRUE(waitFor([&] {
    const auto entry = vm->selectedEntry();
    return entry && entry->sourceTitle.starts_with("WordNet");
  }));
  ASSERT_TRUE(waitFor([&] { return toggle->count() == 1; }));
  // The ribbon draws a change once per turn of the event loop: on a loaded machine, after the rest.
  QLabel* tip = nullptr;
  EXPECT_TRUE(waitFor([&] {
    tip = testing::showToolTip(*gcide);
    return tip && testing::shownText(*tip).startsWith(QStringLiteral("Unmute “\u2068The Collaborative"));
  })) << (tip ? testing::shownText(*tip).toStdString() : std::string("no tool tip"));
  EXPECT_TRUE(waitFor([&] { return toggle->toolTip().endsWith(QStringLiteral("1 dictionaries active")); }));
  testing::saveLookScreenshots(*bar, QStringLiteral("ribbon-muted"), [&](bool rtl) {
    vm->published().uiLocale.set(rtl ? "he" : "en");
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  });
  // And back.
  QTest::mouseClick(chipOf(*bar->ribbon(), "The Collaborative"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return hasSource(resultSources(*vm), "The Collaborative"); }));

  // The strip toggle writes its setting at once.
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide top panel — 2 dictionaries active"));
  QTest::mouseClick(toggle, Qt::LeftButton);
  EXPECT_EQ(defaults()->boolean(DictionaryStripToggle::kCollapsedKey), true);
  EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show top panel — 2 dictionaries active"));
  bar->findChild<QToolButton*>(QStringLiteral("controls.find"))->click();
  EXPECT_EQ(finds, 1);
  bar->setIndexingStatus(nullptr);
  stop();
}

// Counts the tooltip changes of one widget.
class ToolTipChanges final : public QObject {
 public:
  explicit ToolTipChanges(QWidget* watched) { watched->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ToolTipChange) ++count;
    return false;
  }
};

// A library of a thousand dictionaries held the window while the ribbon described every chip
// again on each look-up state: only the chip whose state changed is described again.
TEST_F(ReaderChromeTest, ALookUpAndAMuteDescribeAgainOnlyTheChipWhoseStateChanged) {
  auto vm = start();
  ASSERT_NE(vm, nullptr);
  DictionaryRibbon ribbon(vm);
  ribbon.resize(700, DictionaryRibbon::kRowHeight);
  ribbon.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ribbon));
  ASSERT_TRUE(waitFor([&] { return ribbon.chips().size() == 2; }));
  QWidget* gcide = chipOf(ribbon, "The Collaborative");
  QWidget* wordnet = chipOf(ribbon, "WordNet");
  ASSERT_TRUE(gcide && wordnet);
  ToolTipChanges gcideTips(gcide);
  ToolTipChanges wordnetTips(wordnet);

  delegate_->reader().lookUp("house", session::ReaderSearchMode::headword);
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(vm->selectedEntry()); }));
  vm->toggleSessionMute(vm->ribbonSources()[0].id());
  // The changes reach the ribbon in the order they were published: once GCIDE's chip says
  // "Unmute", the look-up's have been drawn too.
  ASSERT_TRUE(waitFor([&] { return gcide->toolTip().contains(QStringLiteral("Unmute “")); })) << gcide->toolTip().toStdString();
  EXPECT_EQ(gcideTips.count, 1);
  EXPECT_EQ(wordnetTips.count, 0);
  EXPECT_EQ(ribbon.chips(), (std::vector<QWidget*>{gcide, wordnet}));
  stop();
}

TEST_F(ReaderChromeTest, ADropReordersTheChipsAndTheOrderSurvivesARestart) {
  {
    auto vm = start();
    ASSERT_NE(vm, nullptr);
    ASSERT_TRUE(titles(*vm)[0].starts_with("The Collaborative"));
    DictionaryRibbon ribbon(vm);
    ribbon.resize(700, DictionaryRibbon::kRowHeight);
    ribbon.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ribbon));
    QWidget* wordnet = chipOf(ribbon, "WordNet");
    QWidget* gcide = chipOf(ribbon, "The Collaborative");
    ASSERT_TRUE(wordnet && gcide);
    // Text that is no identifier, and a chip dropped on itself, are refused.
    EXPECT_FALSE(ribbon.drop(QStringLiteral("house"), vm->ribbonSources()[0].id(), 1, 10));
    // WordNet's chip dropped on the left half of GCIDE's: before it.
    QMimeData mime;
    mime.setText(wordnet->property("dictionaryID").toString());
    QDragEnterEvent enter(QPoint(4, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gcide, &enter);
    QDropEvent drop(QPointF(4, 10), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(gcide, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitFor([&] { return titles(*vm)[0].starts_with("WordNet"); }));
    ASSERT_TRUE(waitFor([&] { return ribbon.chips()[0]->accessibleName().startsWith(QStringLiteral("WordNet")); }));
    // Two icon-only chips need 30 + 6 + 30 pixels: narrower, the ribbon scrolls with arrows.
    ribbon.resize(66, DictionaryRibbon::kRowHeight);
    EXPECT_FALSE(ribbon.isScrolling());
    EXPECT_EQ(ribbon.chips()[0]->width() + ribbon.chips()[1]->width(), 60);
    ribbon.resize(65, DictionaryRibbon::kRowHeight);
    EXPECT_TRUE(ribbon.isScrolling());
    auto* right = ribbon.findChild<QToolButton*>(QStringLiteral("ribbon.right"));
    ASSERT_TRUE(right && right->isVisible());
    for (int i = 0; i < 4; ++i) right->click();  // stops at the last chip
    stop();
  }
  auto again = start();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(titles(*again)[0].starts_with("WordNet")) << titles(*again)[0];
  stop();
}

TEST(DictionaryRibbonFit, NaturalWidthsWhenTheyFitElseAnEqualShareThatShortChipsKeepWholeNeverBelowTheMinimum) {
  const std::vector<std::pair<double, double>> metrics = {{86, 30}, {118, 30}};
  EXPECT_EQ(DictionaryRibbon::fit(metrics, 204), (std::vector<double>{86, 118}));
  EXPECT_EQ(DictionaryRibbon::fit(metrics, 104), (std::vector<double>{52, 52}));
  // The short chip fits in its share and stays whole; the long one takes what is left.
  EXPECT_EQ(DictionaryRibbon::fit(metrics, 190), (std::vector<double>{86, 104}));
  // A short title between long ones (XMLittre among the dictd titles) is not cut to a letter.
  const std::vector<std::pair<double, double>> many = {{400, 30}, {99, 30}, {300, 30}, {250, 30}};
  EXPECT_EQ(DictionaryRibbon::fit(many, 600), (std::vector<double>{167, 99, 167, 167}));
  for (double w : DictionaryRibbon::fit(metrics, 10)) EXPECT_GE(w, 30);
}

TEST_F(ReaderChromeTest, ZoomIsFiniteAndClampedAndTheKeysStepIt) {
  auto vm = start();
  ASSERT_NE(vm, nullptr);
  auto store = defaults();
  const auto zoomKey = std::string(settings::UserSettings::articleZoom.key());
  // The one accessor: whatever is stored, every view gets a finite zoom in 0.5…3.0.
  const std::vector<std::pair<settings::Value, double>> stored = {
      {std::numeric_limits<double>::quiet_NaN(), 1.0}, {std::numeric_limits<double>::infinity(), 1.0},
      {1e308, 3.0}, {4.0, 3.0}, {0.4, 0.5}, {std::string("abc"), 1.0}, {1.7, 1.7}};
  for (const auto& [value, expected] : stored) {
    store->set(zoomKey, value);
    EXPECT_DOUBLE_EQ(vm->articleZoom(), expected);
  }
  store->remove(zoomKey);
  EXPECT_DOUBLE_EQ(vm->articleZoom(), 1.0);

  QWidget window;
  auto* bar = new ControlsBar(vm, store, {}, &window);
  (new QVBoxLayout(&window))->addWidget(bar);
  bar->installShortcuts(&window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* label = bar->findChild<QToolButton*>(QStringLiteral("controls.zoom-actual"));
  auto* out = bar->findChild<QToolButton*>(QStringLiteral("controls.zoom-out"));
  auto* in = bar->findChild<QToolButton*>(QStringLiteral("controls.zoom-in"));
  // A stored 4.0 shows as 300%; zoom in is off, zoom out brings it to 3.0.
  store->set(zoomKey, 4.0);
  ASSERT_TRUE(waitFor([&] { return label->text() == QStringLiteral("300%"); }));
  EXPECT_FALSE(in->isEnabled());
  out->click();
  EXPECT_EQ(store->number(zoomKey), 3.0);
  // The keys: Ctrl+0, Ctrl+=, Ctrl++, Ctrl+-.
  QTest::keyClick(&window, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(store->number(zoomKey), 1.0);
  EXPECT_FALSE(label->isEnabled());
  QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_NEAR(*store->number(zoomKey), 1.2, 1e-9);
  QTest::keyClick(&window, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_NEAR(*store->number(zoomKey), 1.1, 1e-9);
  ASSERT_TRUE(waitFor([&] { return label->text() == QStringLiteral("110%"); }));
  // From 1.0, six zoom-outs stop at exactly 0.5 and switch zoom out off.
  bar->actualSize();
  for (int i = 0; i < 6; ++i) out->click();
  EXPECT_EQ(store->number(zoomKey), 0.5);
  EXPECT_FALSE(out->isEnabled());
  stop();
}

}  // namespace
}  // namespace tarnwick::ui::chrome
