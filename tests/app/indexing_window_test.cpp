// The Indexing pane in the settings window over real Debian dictd dictionaries (devil, elements,
// jargon, vera and, last, gcide, whose cards lie below the fold). From the pane: Build on gcide's
// Fuzzy and Full text cards and on jargon's Fuzzy card. While gcide's fuzzy index builds and the
// model publishes its progress and refreshes its sizes, the focus stays on the card's Remove
// button and the scroll position where the user scrolled; the status section shows gcide's row
// with its job and "n%" and jargon's "Queued". Remove on the building card cancels the build,
// deletes what it wrote and leaves the card without size or path. "Total index size" shows a size
// inside the pane, which is never wider than the window; each dictionary's badge shows the size
// of its index files; the indexes built on the user's Build end switched on. Screenshots light,
// dark and right to left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/appearance.h"
#include "app/auxiliary_windows.h"
#include "app_launch.h"
#include "indexing_panel/indexing_settings_model.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "small_disk.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "temp_dir.h"
#include "ui/engine_signal.h"
#include "ui/indexing/build_row_widget.h"
#include "ui/indexing/dictionary_cards_widget.h"
#include "ui/indexing/index_card_widget.h"
#include "ui/indexing/indexing_pane.h"
#include "ui/indexing/indexing_pane_view.h"
#include "ui/settings/settings_window.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using indexing_panel::IndexCardState;
using library::IndexType;
using testing::saveScreenshot;
using testing::waitFor;

const char* const kDictionaries[] = {"devil", "elements", "jargon", "vera", "gcide"};

class IndexingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> add{DICTPROBE_BINARY, "library", "--data", data_.string(), "add"};
    for (const char* name : kDictionaries) {
      const fs::path index = fs::path("/usr/share/dictd") / (std::string(name) + ".index");
      if (!fs::exists(index)) TARNWICK_SKIP_OUTSIDE_CI(index << " is not installed");
      add.push_back(index.string());
    }
    const auto added = tarnwick::testing::runTool(add);
    ASSERT_EQ(added.exitCode, 0) << added.output;
  }

  ui::IndexingPaneView* openPane(AppDelegate& delegate) {
    settings_ = static_cast<ui::SettingsWindow*>(delegate.windows().open("settings"));
    auto* pane = settings_->findChild<ui::IndexingPane*>();
    settings_->tabs()->setCurrentWidget(pane);
    const bool shown = waitFor([&] {
      return pane->view() && pane->view()->isVisible() && pane->view()->findChildren<ui::DictionaryCardsWidget*>().size() == 5;
    });
    return shown ? pane->view() : nullptr;
  }

  static dict::Uuid idOf(ui::IndexingPaneView& view, const std::string& titleStart) {
    for (const auto& card : view.model()->cards.get()) {
      if (card.dictTitle.starts_with(titleStart)) return card.dictID;
    }
    return {};
  }
  static ui::IndexCardWidget* cardWidget(ui::IndexingPaneView& view, const dict::Uuid& id, const char* type) {
    const std::string cardID = library::upperCaseText(id) + "|" + type;
    for (auto* card : view.findChildren<ui::IndexCardWidget*>()) {
      if (card->card().id == cardID) return card;
    }
    return nullptr;
  }
  static ui::BuildRowWidget* buildRow(ui::IndexingPaneView& view, const dict::Uuid& id) {
    for (auto* row : view.findChildren<ui::BuildRowWidget*>()) {
      if (row->isVisible() && row->row().id == id) return row;
    }
    return nullptr;
  }
  static QStringList sizeLines(ui::IndexCardWidget& card) {
    QStringList lines;
    for (auto* line : card.findChildren<QLabel*>("indexing.cardSize")) {
      if (line->isVisibleTo(&card)) lines << line->text();
    }
    return lines;
  }
  static bool showsPath(ui::IndexCardWidget& card) {
    auto* path = card.findChild<QLabel*>("indexing.cardPath");
    return path && path->parentWidget() && path->parentWidget()->parentWidget()->isVisibleTo(&card);
  }

  // Light, dark and right to left (Hebrew chosen while the window is open).
  void saveLooks(AppDelegate& delegate, const QString& name) {
    const auto dark = [&] {
      auto* card = settings_->findChild<ui::IndexCardWidget*>();
      return settings_->palette().color(QPalette::Window).lightness() < 128 && card &&
             card->palette().color(QPalette::Window).lightness() < 128;
    };
    saveScreenshot(*settings_, name + "-light");
    delegate.appearance().select(HostTheme::dark);
    EXPECT_TRUE(waitFor(dark));
    saveScreenshot(*settings_, name + "-dark");
    delegate.appearance().select(HostTheme::light);
    EXPECT_TRUE(waitFor([&] { return !dark(); }));
    // The status line is said again in the new language, as the rest of the pane.
    auto* pane = settings_->findChild<ui::IndexingPane*>();
    auto* status = pane->view()->findChild<QLabel*>("indexing.status");
    const auto hebrew = [&] {
      const QString text = status->text();
      return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x05D0 && c.unicode() <= 0x05EA; });
    };
    EXPECT_FALSE(hebrew());
    delegate.language().select(shell::HostLanguage::hebrew);
    EXPECT_TRUE(waitFor([&] { return pane->view()->layoutDirection() == Qt::RightToLeft; }));
    EXPECT_TRUE(waitFor(hebrew)) << status->text().toStdString();
    saveScreenshot(*settings_, name + "-rtl");
    delegate.language().select(shell::HostLanguage::english);
    EXPECT_TRUE(waitFor([&] { return pane->view()->layoutDirection() == Qt::LeftToRight; }));
    EXPECT_TRUE(waitFor([&] { return !hebrew(); })) << status->text().toStdString();
  }

  tarnwick::testing::TempDir dir_;
  fs::path data_ = dir_.path() / "data";
  ui::SettingsWindow* settings_ = nullptr;
};

TEST_F(IndexingWindowTest, ProgressKeepsFocusAndScrollAndRemoveCancelsTheBuildingCard) {
  auto delegate = startApp(data_, false);
  ui::ReaderRootView* root = nullptr;
  ASSERT_TRUE(waitForRootView(*delegate, root));
  ui::IndexingPaneView* view = openPane(*delegate);
  ASSERT_NE(view, nullptr);
  const auto model = view->model();
  const auto session = view->session();
  const dict::Uuid gcide = idOf(*view, "The Collaborative International Dictionary");
  const dict::Uuid jargon = idOf(*view, "The Jargon File");
  ASSERT_FALSE(gcide.isNil());
  ASSERT_FALSE(jargon.isNil());
  ui::IndexCardWidget* fuzzy = cardWidget(*view, gcide, "Fuzzy");
  ui::IndexCardWidget* fullText = cardWidget(*view, gcide, "Full text");
  ASSERT_NE(fuzzy, nullptr);
  ASSERT_NE(fullText, nullptr);
  EXPECT_FALSE(view->findChild<QPushButton*>("indexing.pause")->isVisible()) << "nothing to pause while idle";
  EXPECT_EQ(view->findChild<QLabel*>("indexing.status")->text(), QStringLiteral("Idle"));
  EXPECT_FALSE(view->findChild<QPushButton*>("indexing.reclaim")->isVisible()) << "no orphans, no orphans' row";

  // The user scrolls to gcide's cards and builds its indexes, then jargon's fuzzy one.
  QScrollArea* scroll = view->scrollArea();
  scroll->ensureWidgetVisible(fuzzy);
  // Build pressed from the keyboard: once the card builds, the focus is on its Remove.
  auto* fuzzyBuild = fuzzy->findChild<QPushButton*>("indexing.build");
  fuzzyBuild->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitFor([&] { return fuzzyBuild->hasFocus(); }));
  QTest::keyClick(fuzzyBuild, Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return fuzzy->card().state == IndexCardState::building; }));
  EXPECT_EQ(QApplication::focusWidget(), fuzzy->findChild<QPushButton*>("indexing.remove"))
      << "the focus stays on the card whose Build was pressed, not on "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
  QTest::mouseClick(fullText->findChild<QPushButton*>("indexing.build"), Qt::LeftButton);
  QTest::mouseClick(cardWidget(*view, jargon, "Fuzzy")->findChild<QPushButton*>("indexing.build"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] {
    return fuzzy->card().state == IndexCardState::building && buildRow(*view, gcide) && buildRow(*view, jargon);
  }));
  auto* remove = fuzzy->findChild<QPushButton*>("indexing.remove");
  ASSERT_TRUE(remove->isVisible());
  QWidget* page = scroll->widget();
  // Laid out: the page as tall as its width asks (its preferred size is for a narrower width,
  // which wraps the hints into more lines), the status strip under it with its rows.
  auto* strip = view->findChild<QWidget*>("indexing.statusStrip");
  ASSERT_TRUE(waitFor([&] {
    return page->height() >= page->heightForWidth(page->width()) && strip->height() == strip->heightForWidth(strip->width());
  })) << "the page and the status strip are laid out";
  scroll->ensureWidgetVisible(remove);
  remove->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitFor([&] { return remove->hasFocus(); }));
  const int scrolled = scroll->verticalScrollBar()->value();
  const QRect focusedAt = QRect(remove->mapTo(scroll->viewport(), QPoint(0, 0)), remove->size());
  ASSERT_GT(scrolled, 0) << "gcide's cards lie below the fold";

  // Several publishes of progress and of sizes (the live refresh) while the build runs.
  QSignalSpy published(ui::EngineSignal::of(model->cards, view), &ui::EngineSignal::changed);
  const std::uint64_t refreshed = model->appliedGeneration.get();
  ui::BuildRowWidget* running = nullptr;
  ASSERT_TRUE(waitFor([&] {
    running = buildRow(*view, gcide);
    return published.count() >= 4 && model->appliedGeneration.get() > refreshed && fuzzy->card().percent > 0 &&
           fuzzy->card().subSizes.at(0).bytes > 0 && running && running->trailingText() != QStringLiteral("…");
  }, std::chrono::seconds(120))) << "publishes " << published.count() << " generations " << refreshed << "→"
                                  << model->appliedGeneration.get() << " percent " << fuzzy->card().percent << " bytes "
                                  << fuzzy->card().subSizes.at(0).bytes << " row "
                                  << (running ? running->trailingText().toStdString() : "none");
  ASSERT_TRUE(session->indexing()->isBuilding(gcide, IndexType::fuzzy)) << "the build ended before the checks";
  EXPECT_EQ(QApplication::focusWidget(), remove);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
  const QRect seen = QRect(remove->mapTo(scroll->viewport(), QPoint(0, 0)), remove->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(seen)) << "the focused button is still in view";
  EXPECT_TRUE(scroll->viewport()->rect().contains(focusedAt)) << "it was in view when focused";
  EXPECT_EQ(seen, focusedAt) << "it has not moved";
  EXPECT_TRUE(showsPath(*fuzzy));
  EXPECT_EQ(fuzzy->property("cardState").toString(), QStringLiteral("building"));
  EXPECT_EQ(fullText->property("cardState").toString(), QStringLiteral("building")) << "queued behind the fuzzy build";

  // The status section: Pause, gcide's row with its job and "n%", jargon's "Queued".
  EXPECT_TRUE(view->findChild<QPushButton*>("indexing.pause")->isVisible());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,3}%$")).match(running->trailingText()).hasMatch())
      << running->trailingText().toStdString();
  EXPECT_EQ(running->row().job, std::optional<std::string>("Fuzzy"));
  ui::BuildRowWidget* queued = buildRow(*view, jargon);
  ASSERT_NE(queued, nullptr);
  EXPECT_EQ(queued->trailingText(), QStringLiteral("Queued"));

  // The page fits the window, and the total is shown inside it.
  auto* total = view->findChild<QLabel*>("indexing.total");
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  EXPECT_LE(total->mapTo(scroll->widget(), QPoint(total->width(), 0)).x(), scroll->viewport()->width());
  EXPECT_NE(total->text(), QString());
  EXPECT_NE(total->text(), QStringLiteral("—"));
  saveLooks(*delegate, "indexing-window-building");

  // Remove on the running card: its build is cancelled and what it wrote deleted.
  const library::IndexStorage storage = session->index()->indexStorage();
  const std::string key = session->index()->indexKey(gcide);
  view->setRemovalChooser([](QWidget*, const QString&, const QString&, const QStringList& actions) {
    return actions.size() == 1 ? 0 : -1;
  });
  ASSERT_TRUE(session->indexing()->isBuilding(gcide, IndexType::fuzzy)) << "the build ended before Remove";
  QTest::mouseClick(remove, Qt::LeftButton);
  const QStringList noSizes{QStringLiteral("trigram —"), QStringLiteral("phonetic —")};
  ASSERT_TRUE(waitFor([&] {
    return fuzzy->card().state == IndexCardState::noFile && sizeLines(*fuzzy) == noSizes && !showsPath(*fuzzy);
  }, std::chrono::seconds(120))) << sizeLines(*fuzzy).join(", ").toStdString();
  EXPECT_FALSE(session->indexing()->isQueued(gcide, IndexType::fuzzy));
  EXPECT_FALSE(fs::exists(storage.url(library::IndexFamily::fuzzy, key)));
  EXPECT_FALSE(fs::exists(storage.url(library::IndexFamily::phonetic, key)));
  EXPECT_TRUE(fuzzy->findChild<QPushButton*>("indexing.build")->isVisible());
  EXPECT_EQ(view->findChildren<ui::DictionaryCardsWidget*>().size(), 5);
  scroll->verticalScrollBar()->setValue(0);
  saveLooks(*delegate, "indexing-window-status");

  // gcide's full-text build and jargon's fuzzy build run next and end, each switched on as the
  // user asked for it; the sizes show what they wrote, the dictionaries without indexes show none.
  ASSERT_TRUE(waitFor([&] {
    return !view->findChild<QPushButton*>("indexing.pause")->isVisible() && total->text() != QStringLiteral("—") &&
           cardWidget(*view, jargon, "Fuzzy")->card().state != IndexCardState::building &&
           fullText->card().state != IndexCardState::building;
  }, std::chrono::seconds(300)));
  EXPECT_EQ(cardWidget(*view, jargon, "Fuzzy")->card().state, IndexCardState::enabled);
  EXPECT_EQ(fullText->card().state, IndexCardState::enabled);
  EXPECT_EQ(buildRow(*view, jargon), nullptr);
  for (auto* dictionary : view->findChildren<ui::DictionaryCardsWidget*>()) {
    SCOPED_TRACE(dictionary->dictionaryID().toString());
    const bool indexed = dictionary->dictionaryID() == jargon || dictionary->dictionaryID() == gcide;
    EXPECT_EQ(dictionary->badgeText() != QStringLiteral("—"), indexed) << dictionary->badgeText().toStdString();
  }
  settings_->close();
  bool stopped = false;
  delegate->reader().deactivateAndWait([&](bool) { stopped = true; });
  waitFor([&] { return stopped; });
}

// A build on a full disk (the index folder a filled tmpfs): the card is failed and its tooltip
// names the cause, and the partial file the build made is gone, its space given back.
TEST_F(IndexingWindowTest, ABuildOnAFullDiskNamesTheCauseAndLeavesNoPartialFile) {
  tarnwick::testing::SmallDisk disk(data_ / "library" / "Index");
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";
  disk.fill();
  auto delegate = startApp(data_, false);
  ui::ReaderRootView* root = nullptr;
  ASSERT_TRUE(waitForRootView(*delegate, root));
  ui::IndexingPaneView* view = openPane(*delegate);
  ASSERT_NE(view, nullptr);
  const dict::Uuid devil = idOf(*view, "The Devil");
  ASSERT_FALSE(devil.isNil());
  ui::IndexCardWidget* fullText = cardWidget(*view, devil, "Full text");
  ASSERT_NE(fullText, nullptr);
  const fs::path file = view->session()->index()->indexStorage().url(
      library::IndexFamily::fullText, view->session()->index()->indexKey(devil));
  ASSERT_EQ(view->session()->index()->indexStorage().baseDirectory(), data_ / "library" / "Index") << file;
  QTest::mouseClick(fullText->findChild<QPushButton*>("indexing.build"), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return fullText->card().state == IndexCardState::failed; }, std::chrono::seconds(120)))
      << indexing_panel::rawValue(fullText->card().state);
  EXPECT_TRUE(fullText->toolTip().endsWith(QStringLiteral("\n\nBuild failed: No space left on device.")))
      << fullText->toolTip().toStdString();
  EXPECT_TRUE(fullText->findChild<QPushButton*>("indexing.build")->isVisible()) << "Retry is offered";
  EXPECT_FALSE(fs::exists(file)) << "the partial index file fills the disk";
  EXPECT_FALSE(fs::exists(file.string() + "-wal"));
  view->scrollArea()->ensureWidgetVisible(fullText);
  QTest::qWait(0);
  saveScreenshot(*settings_, "indexing-window-full-disk");
  settings_->close();
  bool stopped = false;
  delegate->reader().deactivateAndWait([&](bool) { stopped = true; });
  waitFor([&] { return stopped; });
}

}  // namespace
}  // namespace tarnwick::app
