// The dark colours sheet over an HTML dictionary with grey and blue text: what it lists and
// switches on, what Save writes (per selector, under the index key, other dictionaries kept), a
// saved fix coming back, and a sheet closed during its analysis (the result is dropped, the
// source stays alive for the task).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "chrome_test_support.h"
#include "colours/article_color_analyzer.h"
#include "qt_test_support.h"
#include "ui/foreign_text.h"
#include "runtime/task_pool.h"
#include "settings/settings_store.h"
#include "temp_dir.h"
#include "ui/chrome/dark_colors_sheet.h"

namespace tarnwick::ui::chrome {
namespace {

using testing::waitFor;

// An HTML dictionary: ".gloss" grey (low contrast on the dark page), ".pos" navy (low), ".ok"
// light (readable), an inline colour (never listed). Its look-ups can be held back.
class GreyHtmlSource final : public dict::DictionarySource {
 public:
  std::atomic<bool> hold{false};
  std::atomic<int> lookups{0};
  std::atomic<int> entered{0};
  std::mutex mutex;
  std::condition_variable released;

  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    released.notify_all();
  }
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::mdict; }
  std::string title() const override { return "Grey Words"; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return 3; }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override {
    auto* self = const_cast<GreyHtmlSource*>(this);
    ++self->entered;
    std::unique_lock lock(self->mutex);
    self->released.wait(lock, [self] { return !self->hold.load(); });
    ++self->lookups;
    std::vector<dict::DictionaryEntry> out;
    out.emplace_back(std::vector<std::string>{std::string(word)},
                     dict::EntryMarkup::html("<style>.gloss, .note { color: #555555 } .ok { color: #eeeeee }</style>"
                                             "<span class=gloss>x</span><span style=\"color:#123456\">y</span>"),
                     dict::DictionaryFormat::mdict, std::string(word));
    return out;
  }
  std::vector<std::string> prefixMatching(std::string_view, int) const override { return {}; }
  std::vector<std::string> allHeadwords() const override { return {"alpha", "beta", "gamma"}; }
};

struct DarkColorsSheetTest : ::testing::Test {
  tarnwick::testing::TempDir folder;
  std::shared_ptr<settings::SettingsStore> defaults = settings::SettingsStore::open("reader", folder.path());
  reader::ArticleColorStore store{defaults};
  runtime::TaskPool pool{2};
  runtime::Observable<std::string> uiLocale{std::string("en")};
  std::shared_ptr<GreyHtmlSource> source = std::make_shared<GreyHtmlSource>();

  DarkColorsInput input() {
    return DarkColorsInput{"Grey Words", "1234-abcd", std::string(".pos { color: navy }"), source, "201E16"};
  }
  void SetUp() override { testing::useLook(false); }
};

TEST_F(DarkColorsSheetTest, ListsSwitchesOnLowContrastAndSavesOnePerSelector) {
  store.save({{"other-dictionary", {{".x", "abcdef"}}}});
  DarkColorsSheet sheet(input(), store, pool, uiLocale);
  sheet.show();
  ASSERT_TRUE(waitFor([&] { return !sheet.isAnalyzing(); }));
  EXPECT_EQ(source->lookups.load(), 3);
  // Listed: the three rule colours, low contrast first; the inline colour is not offered.
  std::vector<std::string> listed;
  for (const auto& f : sheet.findings()) {
    if (!f.selectors.empty()) listed.push_back(f.hex);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"000080", "555555", "eeeeee"}));
  EXPECT_TRUE(sheet.choices().at("555555").enabled);
  EXPECT_FALSE(sheet.choices().at("eeeeee").enabled);
  EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("dark.header"))
                  ->text()
                  .startsWith(QStringLiteral("2 of 3 colors look hard to read on the dark page.")));
  testing::saveLookScreenshots(sheet, QStringLiteral("dark-colors-sheet"), [&](bool rtl) {
    uiLocale.set(rtl ? "he" : "en");
    QCoreApplication::processEvents();
  });
  sheet.pickColor("555555", QColor(0xff, 0xcc, 0x00));
  sheet.save();
  const auto saved = store.all();
  EXPECT_EQ(saved.at("other-dictionary"), (std::vector<reader::ArticleColorOverride>{{".x", "abcdef"}}));
  const std::vector<reader::ArticleColorOverride> expected = {
      {".pos", sheet.findings()[0].suggestion}, {".gloss", "FFCC00"}, {".note", "FFCC00"}};
  EXPECT_EQ(saved.at("1234-abcd"), expected);
  // The saved fix wins over the automatic lifting on the dark page.
  const std::string css = colours::DarkPageColors::styleText(
      {{"555555", ".gloss", article::DetectedColor::Source::css}}, "201E16", store.overrides("1234-abcd"));
  EXPECT_NE(css.find(".gloss { color: #"), css.find(".gloss { color: #FFCC00"));  // lifted first …
  EXPECT_EQ(css.rfind(".gloss {"), css.find(".gloss { color: #FFCC00 !important; }"));  // … the fix last
}

TEST_F(DarkColorsSheetTest, ASavedFixComesBackAndSwitchingAllOffRemovesTheMember) {
  store.save({{"1234-abcd", {{".ok", "00FF00"}}}});
  {
    DarkColorsSheet sheet(input(), store, pool, uiLocale);
    sheet.show();
    ASSERT_TRUE(waitFor([&] { return !sheet.isAnalyzing(); }));
    EXPECT_TRUE(sheet.choices().at("eeeeee").enabled);  // restored, although readable
    EXPECT_EQ(sheet.choices().at("eeeeee").hex, "00FF00");
    sheet.resetAll();
    for (const auto& f : sheet.findings()) {
      if (!f.selectors.empty()) {
        EXPECT_FALSE(sheet.choices().at(f.hex).enabled) << f.hex;
      }
    }
    sheet.save();
  }
  EXPECT_TRUE(store.all().empty());
}

TEST_F(DarkColorsSheetTest, ASheetClosedDuringItsAnalysisGetsNoResult) {
  source->hold = true;
  auto sheet = std::make_unique<DarkColorsSheet>(input(), store, pool, uiLocale);
  QSignalSpy analyzed(sheet.get(), &DarkColorsSheet::analyzed);
  sheet->show();
  ASSERT_TRUE(sheet->isAnalyzing());
  ASSERT_TRUE(waitFor([&] { return source->entered.load() >= 1; }));
  // Closed while the task waits inside a look-up: the result must be dropped.
  sheet->reject();
  source->release();
  ASSERT_TRUE(waitFor([&] { return source->lookups.load() >= 1; }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(analyzed.count(), 0);
  EXPECT_LT(source->lookups.load(), 3);  // stopped after the look-up it was in
  EXPECT_TRUE(sheet->findings().empty());
  sheet.reset();

  // Destroyed during its analysis, with the dictionary gone meanwhile: the task keeps the source
  // alive until it ends, and nothing reaches the destroyed sheet.
  source->hold = true;
  auto second = std::make_unique<DarkColorsSheet>(input(), store, pool, uiLocale);
  const int entered = source->entered.load();
  second->show();
  ASSERT_TRUE(waitFor([&] { return source->entered.load() > entered; }));
  second.reset();
  std::weak_ptr<GreyHtmlSource> watch = source;
  source.reset();
  ASSERT_FALSE(watch.expired());
  watch.lock()->release();
  ASSERT_TRUE(waitFor([&] { return watch.expired(); }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// A colour's button opens the colour picker, and the choice redraws the rows, the button's own row
// among them: the button must not be deleted while it still delivers its click (the rows are
// redrawn after it). The picker is answered with a colour, which the row then shows.
// A dictionary title longer than the sheet is wide is cut with an ellipsis inside the sheet, never
// mid-letter at its edge, and the tooltip holds it whole.
TEST_F(DarkColorsSheetTest, ALongTitleIsCutWithAnEllipsisAndWholeInTheTooltip) {
  DarkColorsInput longTitle = input();
  longTitle.dictTitle = QStringLiteral("A Comprehensive Dictionary of Words ").repeated(8).toStdString();
  DarkColorsSheet sheet(std::move(longTitle), store, pool, uiLocale);
  sheet.show();
  // (A fitted label has no meta-object of its own: found as a label, then told apart.)
  auto* title = dynamic_cast<FittedForeignLabel*>(sheet.findChild<QLabel*>(QStringLiteral("dark.dictionary")));
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(waitFor([&] { return title->isVisible() && title->isCut(); })) << title->text().toStdString();
  EXPECT_TRUE(title->text().contains(QChar(0x2026)));
  EXPECT_LE(title->mapTo(&sheet, QPoint(title->width(), 0)).x(), sheet.width()) << "inside the sheet";
  EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width()) << "the cut text fits";
  EXPECT_TRUE(title->toolTip().contains(QStringLiteral("Words A Comprehensive")));
  testing::saveScreenshot(sheet, "dark-colors-long-title");
}

TEST_F(DarkColorsSheetTest, AColourButtonIsNotDeletedUnderItsOwnClick) {
  DarkColorsSheet sheet(input(), store, pool, uiLocale);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  ASSERT_TRUE(waitFor([&] { return !sheet.isAnalyzing(); }));
  const auto greyButton = [&]() -> QToolButton* {
    const QString text = QStringLiteral("#") + QString::fromStdString(sheet.choices().at("555555").hex);
    for (auto* button : sheet.findChildren<QToolButton*>(QStringLiteral("dark.pick"))) {
      if (button->text() == text) return button;
    }
    return nullptr;
  };
  QPointer<QToolButton> pick = greyButton();
  ASSERT_FALSE(pick.isNull());
  bool clicking = false;
  bool deletedInItsClick = false;
  QObject::connect(pick, &QAbstractButton::pressed, [&] { clicking = true; });
  QObject::connect(pick, &QObject::destroyed, [&] { deletedInItsClick = deletedInItsClick || clicking; });
  QObject::connect(pick, &QAbstractButton::clicked, [&] { clicking = false; });  // after the sheet's own
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* picker = qobject_cast<QColorDialog*>(widget);
      if (picker == nullptr || !picker->isVisible()) continue;
      picker->setCurrentColor(QColor(0xff, 0xcc, 0x00));
      picker->accept();
    }
  });
  answer.start();
  QTest::mouseClick(pick, Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return sheet.choices().at("555555").hex == "FFCC00"; }));
  answer.stop();
  EXPECT_FALSE(deletedInItsClick);
  EXPECT_TRUE(waitFor([&] { return greyButton() != nullptr; })) << "the row shows the colour picked";
}

}  // namespace
}  // namespace tarnwick::ui::chrome
