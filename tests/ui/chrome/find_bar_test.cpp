// The find bar over a plain article view searched by the find model's scan: Ctrl+F shows and
// focuses, typing counts, F3 / Ctrl+G / Return step forward, Shift+F3 back, the options restart
// at the first match, Escape clears every highlight and hides.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "chrome_test_support.h"
#include "find/article_find_model.h"
#include "find/find_scan.h"
#include "qt_test_support.h"
#include "runtime/task_pool.h"
#include "ui/chrome/find_bar.h"
#include "ui/qt_executor.h"

namespace tarnwick::ui::chrome {
namespace {

using testing::waitFor;

struct FindBarTest : ::testing::Test {
  QtUiExecutor executor;
  runtime::TaskPool pool{2};
  runtime::Observable<std::string> uiLocale{std::string("en")};
  find::ArticleFindModel model{executor};
  QWidget window;
  QPlainTextEdit* article = new QPlainTextEdit(&window);
  FindBar* bar = new FindBar(model, uiLocale, &window);
  std::vector<find::TextRange> painted;
  std::int64_t paintedCurrent = 0;
  find::FindScan scan{model, executor, pool, [this](const std::vector<find::TextRange>& ranges, std::int64_t current) {
                        painted = ranges;
                        paintedCurrent = current;
                      }};

  void SetUp() override {
    testing::useLook(false);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(bar, 0, Qt::AlignRight);
    layout->addWidget(article);
    bar->installShortcuts(&window);
    article->setPlainText(QStringLiteral("A cat, a Straße, a CAT and a big cat; STRASSE."));
    scan.setText(article->toPlainText().toStdU16String());
    window.resize(640, 240);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    article->setFocus();
  }

  QString counter() const { return bar->counter()->text(); }
  // The counter reads `text` once the shown article has reported for the latest request.
  bool counterReads(const QString& text) {
    return waitFor([&] { return counter() == text && reported(); }, std::chrono::seconds(30));
  }
  bool reported() const {
    const auto& r = model.request.get();
    return r.query == model.query.get() && r.caseSensitive == model.caseSensitive.get() &&
           r.tokenized == model.tokenized.get() && scan.reportedGeneration() == r.generation;
  }
};

TEST_F(FindBarTest, KeysFindStepAndClose) {
  EXPECT_FALSE(bar->isVisible());
  QTest::keyClick(article, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->field()->hasFocus(); }));
  EXPECT_EQ(counter(), QString());
  QTest::keyClicks(bar->field(), QStringLiteral("cat"));
  ASSERT_TRUE(counterReads(QStringLiteral("1 / 3"))) << counter().toStdString();
  EXPECT_EQ(painted.size(), 3u);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
  ASSERT_TRUE(counterReads(QStringLiteral("2 / 3")));
  QTest::keyClick(bar->field(), Qt::Key_G, Qt::ControlModifier);
  ASSERT_TRUE(counterReads(QStringLiteral("3 / 3")));
  QTest::keyClick(bar->field(), Qt::Key_Return);  // wraps
  ASSERT_TRUE(counterReads(QStringLiteral("1 / 3")));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, Qt::ShiftModifier);  // wraps back
  ASSERT_TRUE(counterReads(QStringLiteral("3 / 3")));
  EXPECT_EQ(paintedCurrent, 3);
  // The case option restarts at the first match and narrows the count.
  bar->findChild<QToolButton*>(QStringLiteral("find.case"))->click();
  ASSERT_TRUE(counterReads(QStringLiteral("1 / 2")));
  // Folding is the one rule: "STRASSE" finds "Straße" once case is free again.
  bar->findChild<QToolButton*>(QStringLiteral("find.case"))->click();
  bar->field()->selectAll();
  QTest::keyClicks(bar->field(), QStringLiteral("strasse"));
  ASSERT_TRUE(counterReads(QStringLiteral("1 / 2")));
  EXPECT_EQ(article->toPlainText().mid(int(painted[0].begin), int(painted[0].end - painted[0].begin)), QStringLiteral("Straße"));
  // Escape clears every highlight and hides the bar; the case option would survive.
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !bar->isVisible() && painted.empty(); }));
  EXPECT_EQ(model.query.get(), "");
  EXPECT_EQ(model.matchCount.get(), 0);
}

TEST_F(FindBarTest, NoMatchReadsNoResultsAndDisablesStepping) {
  bar->open();
  QTest::keyClicks(bar->field(), QStringLiteral("zebra"));
  ASSERT_TRUE(counterReads(QStringLiteral("No results")));
  EXPECT_FALSE(bar->findChild<QToolButton*>(QStringLiteral("find.next"))->isEnabled());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
  EXPECT_EQ(model.currentOrdinal.get(), 0);
  uiLocale.set("de_CH");
  ASSERT_TRUE(counterReads(QStringLiteral("Keine Treffer")));
  // The word option: every word on its own.
  uiLocale.set("en");
  bar->field()->selectAll();
  QTest::keyClicks(bar->field(), QStringLiteral("big zebra"));
  ASSERT_TRUE(counterReads(QStringLiteral("No results")));
  bar->findChild<QToolButton*>(QStringLiteral("find.words"))->click();
  ASSERT_TRUE(counterReads(QStringLiteral("1 / 1")));
  bar->field()->selectAll();
  QTest::keyClicks(bar->field(), QStringLiteral("cat"));
  ASSERT_TRUE(counterReads(QStringLiteral("1 / 3")));
  testing::saveLookScreenshots(*bar, QStringLiteral("find-bar"), [&](bool rtl) {
    uiLocale.set(rtl ? "he" : "en");
    QCoreApplication::processEvents();
  });
}

}  // namespace
}  // namespace tarnwick::ui::chrome
