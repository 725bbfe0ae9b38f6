// The Indexing pane over a real reader: a generated DSL added without automatic building has a
// Body card with no file; Build runs it (the card shows building and its progress moves), Pause
// keeps the build queued and Resume finishes it; the card ends ready and look-ups then come from
// the body index; an orphaned index folder is reclaimed. Light and dark screenshots. The cards
// stay exactly where they are while the status line and a build row come and go (a click aimed at
// a card landed on the next one), at the settings window's size and smaller, scrolled to the top
// or to the bottom, left to right and right to left; a long queue keeps three rows in view and
// scrolls the others.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>
#include <fstream>

#include "app/app_delegate.h"
#include "chrome_test_support.h"
#include "indexing_panel/indexing_settings_model.h"
#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "qt_test_support.h"
#include "session/reader_composition.h"
#include "session/reader_coordinator.h"
#include "session/reader_session.h"
#include "settings/user_settings.h"
#include "temp_dir.h"
#include "ui/foreign_text.h"
#include "ui/indexing/build_row_widget.h"
#include "ui/indexing/index_card_widget.h"
#include "ui/indexing/indexing_pane.h"
#include "ui/indexing/indexing_pane_view.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;
using indexing_panel::IndexCard;
using indexing_panel::IndexCardState;
using testing::waitFor;

class IndexingPaneTest : public ::testing::Test {
 protected:
  void TearDown() override {
    delete pane_;
    if (delegate_) {
      bool stopped = false;
      delegate_->reader().deactivateAndWait([&](bool) { stopped = true; });
      waitFor([&] { return stopped; });
      delegate_.reset();
    }
  }

  // A DSL large enough that its body build takes a moment.
  fs::path writeDsl(int cards, const std::string& name = "Generated Dictionary") {
    const fs::path path = dir_ / (name + ".dsl");
    std::ofstream out(path, std::ios::binary);
    out << "#NAME \"" << name << "\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n";
    for (int i = 0; i < cards; ++i) out << "headword" << i << "\n\t[m1]meaning of headword " << i << "[/m1]\n";
    return path;
  }

  std::optional<IndexCard> card(IndexingPaneView& view, const std::string& id) {
    for (const auto& c : view.model()->cards.get()) {
      if (c.id == id) return c;
    }
    return std::nullopt;
  }

  // A reader with the generated DSL added (no automatic building) and its pane at `size`.
  IndexingPaneView* openWithDsl(int cards, QSize size, const std::string& name = "Generated Dictionary") {
    testing::useLook(false);
    const fs::path dsl = writeDsl(cards, name);
    app::AppOptions options;
    options.dataFolder = dir_ / "data";
    options.trayAvailable = [] { return false; };
    options.watchPortal = false;
    delegate_ = std::make_unique<app::AppDelegate>(std::move(options));
    delegate_->didFinishLaunching();
    settings::UserSettings::autoBuildOnAdd.write(delegate_->reader().host().defaults, false);
    pane_ = new IndexingPane(delegate_->reader().coordinator());
    pane_->resize(size);
    pane_->show();
    if (!waitFor([&] { return pane_->view() != nullptr; }, std::chrono::seconds(120))) return nullptr;
    IndexingPaneView* view = pane_->view();
    const auto session = view->session();
    session::lookupViewModelOf(session)->addFiles({dsl});
    if (!waitFor([&] { return session->manager()->dictionaries().size() == 1; }, std::chrono::seconds(120))) return nullptr;
    return view;
  }

  tarnwick::testing::TempDir dir_;
  std::unique_ptr<app::AppDelegate> delegate_;
  IndexingPane* pane_ = nullptr;
};

// A card's index path too long for the card is cut in its middle with an ellipsis, the whole path
// in the tooltip; its row is a whole line high: the tails of j, p and y show. Light, dark, Hebrew.
TEST(IndexCardPathTest, ALongPathIsCutWithAnEllipsisAndKeepsTheTailsOfItsLetters) {
  IndexCard shown;
  shown.id = "X|fuzzy";
  shown.dictTitle = "Journey";
  shown.type = library::IndexType::fuzzy;
  shown.title = "Fuzzy";
  shown.state = IndexCardState::enabled;
  shown.path = "/home/jpy/journeys/playful yearly/Index/0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9/fuzzy.sqlite";
  IndexCardWidget card({});
  card.setCard(shown, "en");
  card.resize(240, card.sizeHint().height());
  card.show();
  // (A fitted label has no meta-object of its own: found as a label, then told apart.)
  auto* path = dynamic_cast<FittedForeignLabel*>(card.findChild<QLabel*>("indexing.cardPath"));
  ASSERT_NE(path, nullptr);
  QWidget* area = path->parentWidget()->parentWidget();
  ASSERT_TRUE(waitFor([&] { return path->isVisible() && path->isCut(); })) << path->text().toStdString();
  EXPECT_TRUE(path->text().contains(QChar(0x2026))) << path->text().toStdString();
  EXPECT_TRUE(path->text().endsWith(QStringLiteral("fuzzy.sqlite\u2069"))) << "cut in its middle";
  EXPECT_TRUE(path->toolTip().contains(QString::fromStdString(*shown.path)));
  const QFontMetrics metrics(path->font());
  // The line is centred in the row: below its baseline the row holds the tails' ink.
  QPainterPath tails;
  tails.addText(0, 0, path->font(), QStringLiteral("jpy"));
  const double baseline = (path->height() - metrics.height()) / 2.0 + metrics.ascent();
  EXPECT_GE(path->height(), baseline + tails.boundingRect().bottom()) << "the tails of j, p and y";
  EXPECT_EQ(area->height(), path->height());
  testing::saveLookScreenshots(card, "indexing-card-long-path", [&](bool rtl) {
    card.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
  });
}

TEST_F(IndexingPaneTest, BodyCardBuildsPausesResumesAndServesLookUpsThenReclaim) {
  IndexingPaneView* view = openWithDsl(300000, {760, 700});
  ASSERT_NE(view, nullptr);
  const auto session = view->session();
  const auto id = session->manager()->dictionaries()[0].id();
  const std::string bodyId = library::upperCaseText(id) + "|Body";
  ASSERT_TRUE(waitFor([&] {
    const auto c = card(*view, bodyId);
    return c && c->state == IndexCardState::noFile;
  }));
  EXPECT_EQ(card(*view, library::upperCaseText(id) + "|Fuzzy")->subSizes.size(), 2u);
  testing::saveLookScreenshots(*pane_, "indexing-pane-nofile", [&](bool rtl) { view->setInterfaceLocale(rtl ? "he" : "en"); });

  // Build: the card shows building and its progress moves.
  view->model()->build(id, library::IndexType::body);
  ASSERT_TRUE(waitFor([&] {
    const auto c = card(*view, bodyId);
    return c && c->state == IndexCardState::building && c->percent > 0;
  }, std::chrono::seconds(120)));
  testing::saveLookScreenshots(*pane_, "indexing-pane-building", [&](bool rtl) { view->setInterfaceLocale(rtl ? "he" : "en"); });

  // Pause keeps the build queued (the card stays building, not "no file"); Resume finishes it.
  view->model()->pause();
  EXPECT_TRUE(view->model()->isPaused());
  ASSERT_TRUE(waitFor([&] { return !session->indexing()->isBuilding(id, library::IndexType::body); }));
  EXPECT_TRUE(session->indexing()->isQueued(id, library::IndexType::body)) << "a paused build stays queued";
  view->model()->projectCards();
  EXPECT_EQ(card(*view, bodyId)->state, IndexCardState::building);
  view->model()->resume();
  // An index the user asked to build is switched on once it is built.
  ASSERT_TRUE(waitFor([&] {
    const auto c = card(*view, bodyId);
    return c && c->state == IndexCardState::enabled;
  }, std::chrono::seconds(180)));
  ASSERT_TRUE(waitFor([&] {
    const auto* d = session->manager()->find(id);
    return d && d->isIndexBacked();
  }, std::chrono::seconds(120))) << "the finished body index is adopted";
  EXPECT_GT(card(*view, bodyId)->subSizes.at(0).bytes, 0);
  const auto entries = session->manager()->find(id)->source()->lookupExact("headword123");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].markup.plainText().find("meaning of headword 123"), std::string::npos);
  testing::saveLookScreenshots(*pane_, "indexing-pane-ready", [&](bool rtl) { view->setInterfaceLocale(rtl ? "he" : "en"); });
  // The dictionary's (Latin) title stands at the start of the interface's direction: at the
  // right in Hebrew (it stood at the left, by the title's own direction).
  for (const bool rtl : {false, true}) {
    view->setInterfaceLocale(rtl ? "he" : "en");
    auto* title = pane_->findChild<QLabel*>("indexing.dictionaryTitle");
    ASSERT_TRUE(title != nullptr && waitFor([&] { return title->layoutDirection() == (rtl ? Qt::RightToLeft : Qt::LeftToRight); }));
    const QImage image = title->grab().toImage();
    const QColor paper = image.pixelColor(image.width() / 2, 0);
    int first = image.width(), last = -1;
    for (int x = 0; x < image.width(); ++x) {
      for (int y = 0; y < image.height(); ++y) {
        if (std::abs(image.pixelColor(x, y).lightness() - paper.lightness()) < 60) continue;
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
    ASSERT_GE(last, 0) << "the title is drawn";
    if (rtl) {
      EXPECT_GE(last, image.width() - 4) << "at the right";
    } else {
      EXPECT_LE(first, 3) << "at the left";
    }
  }
  view->setInterfaceLocale("en");

  // An orphaned index folder is counted and reclaimed.
  const fs::path orphan = *session->manager()->indexStorage().root() / "Index" / "123-orphan";
  fs::create_directories(orphan);
  std::ofstream(orphan / "body.sqlite") << std::string(4096, 'x');
  bool refreshed = false;
  view->model()->refreshInventory([&] { refreshed = true; });
  ASSERT_TRUE(waitFor([&] { return refreshed; }));
  ASSERT_TRUE(view->model()->inventory.get());
  EXPECT_EQ(view->model()->inventory.get()->orphans().size(), 1u);
  EXPECT_TRUE(waitFor([&] { return view->findChild<QPushButton*>("indexing.reclaim")->isVisible(); }))
      << "the orphans' row with Reclaim";
  std::optional<indexing::ReclaimResult> reclaimed;
  view->model()->reclaimOrphans([&](indexing::ReclaimResult result) { reclaimed = result; });
  EXPECT_TRUE(view->model()->reclaiming.get());
  ASSERT_TRUE(waitFor([&] { return reclaimed.has_value(); }));
  EXPECT_EQ(reclaimed->keys, std::vector<std::string>{"123-orphan"});
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_FALSE(view->model()->reclaiming.get());
}

// Each card's place in the pane, after every pending layout has run.
std::vector<QRect> cardPlaces(QWidget& pane) {
  for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  std::vector<QRect> places;
  for (auto* card : pane.findChildren<IndexCardWidget*>()) places.emplace_back(card->mapTo(&pane, QPoint(0, 0)), card->size());
  return places;
}

std::string describe(const std::vector<QRect>& places) {
  std::string text;
  for (const QRect& r : places) {
    text += "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "×" +
            std::to_string(r.height()) + ") ";
  }
  return text;
}

// A paused queue keeps the build queued, so the status line ("Indexing paused (1)") and the
// dictionary's "Queued" row come at once and go at once with the removal, with no build running.
// A title written inside the dictionary — a DSL "#NAME" of "title", U+202E, "eltit" — heads its
// cards as written, the override shown as a symbol (never turned around into "title" and
// "title" reversed), and the question before one of its indexes is removed names it the same way.
TEST_F(IndexingPaneTest, ATitleHoldingAnOverrideHeadsItsCardsAsWritten) {
  IndexingPaneView* view = openWithDsl(10, {760, 700}, "title\u202Eeltit");
  ASSERT_NE(view, nullptr);
  FittedForeignLabel* title = nullptr;
  ASSERT_TRUE(waitFor([&] {
    title = pane_->findChild<FittedForeignLabel*>("indexing.dictionaryTitle");
    return title != nullptr && !title->text().isEmpty();
  }));
  EXPECT_EQ(title->text(), QStringLiteral("\u2068title\uFFFDeltit\u2069"));
  std::optional<IndexCard> fuzzy;
  for (const auto& c : view->model()->cards.get()) {
    if (c.type == library::IndexType::fuzzy) fuzzy = c;
  }
  ASSERT_TRUE(fuzzy);
  QString asked;
  view->setRemovalChooser([&](QWidget*, const QString& question, const QString&, const QStringList&) {
    asked = question;
    return -1;
  });
  view->removeIndex(*fuzzy);
  EXPECT_TRUE(asked.contains(QStringLiteral("\u2068title\uFFFDeltit\u2069"))) << asked.toStdString();
  EXPECT_FALSE(asked.contains(QChar(0x202E)));
  testing::saveLookScreenshots(*pane_, "indexing-pane-override-title", [&](bool rtl) { view->setInterfaceLocale(rtl ? "he" : "en"); });
}

TEST_F(IndexingPaneTest, CardsStayStillWhileTheStatusLineAndBuildRowsComeAndGo) {
  struct Case {
    const char* name;
    QSize size;
    const char* locale;
    bool scrolledToBottom;
  };
  const Case cases[] = {
      {"settings window size, top", {540, 400}, "en", false},
      {"settings window size, bottom", {540, 400}, "en", true},
      {"small, bottom, right to left", {420, 300}, "he", true},
      {"small, top, right to left", {420, 300}, "he", false},
  };
  IndexingPaneView* view = openWithDsl(2000, cases[0].size);
  ASSERT_NE(view, nullptr);
  const auto id = view->session()->manager()->dictionaries()[0].id();
  const std::string title = view->session()->manager()->dictionaries()[0].title();
  auto* pause = view->findChild<QPushButton*>("indexing.pause");
  const auto rowShown = [&] {
    for (auto* row : view->findChildren<BuildRowWidget*>()) {
      if (row->isVisible() && row->row().id == id && row->height() == row->sizeHint().height()) return true;
    }
    return false;
  };
  ASSERT_TRUE(waitFor([&] {
    const auto cards = view->findChildren<IndexCardWidget*>();
    return cards.size() == 3 && std::all_of(cards.begin(), cards.end(), [](QWidget* card) { return card->isVisible(); });
  }));
  view->model()->pause();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->setInterfaceLocale(c.locale);
    pane_->resize(c.size);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitFor([&] {
      return pane_->size() == c.size && view->layoutDirection() == (std::string(c.locale) == "he" ? Qt::RightToLeft : Qt::LeftToRight) &&
             !pause->isVisible() && !rowShown() && bar->maximum() > 0;
    })) << "the page is taller than the pane";
    bar->setValue(c.scrolledToBottom ? bar->maximum() : 0);
    const std::vector<QRect> idle = cardPlaces(*pane_);
    ASSERT_EQ(idle.size(), 3u);

    view->model()->build(id, library::IndexType::body);
    ASSERT_TRUE(waitFor([&] { return pause->isVisible() && rowShown(); }));
    EXPECT_EQ(describe(cardPlaces(*pane_)), describe(idle)) << "with the status line and the row";
    // Scrolled on to the end of the page meanwhile, the end stays in place when the row goes.
    if (c.scrolledToBottom) bar->setValue(bar->maximum());
    const std::vector<QRect> busy = cardPlaces(*pane_);

    view->model()->requestRemoval(id, title, library::IndexType::body);
    view->model()->confirmRemoval(false);
    ASSERT_TRUE(waitFor([&] { return !pause->isVisible() && !rowShown(); }));
    EXPECT_EQ(describe(cardPlaces(*pane_)), describe(busy)) << "once they went";
  }
}

// Four generated dictionaries queued behind a paused queue: the strip shows three rows, as tall
// as with three, and the fourth scrolls into view inside it.
TEST_F(IndexingPaneTest, ALongQueueShowsThreeRowsAndScrollsTheOthers) {
  IndexingPaneView* view = openWithDsl(200, {540, 400});
  ASSERT_NE(view, nullptr);
  const auto session = view->session();
  session::lookupViewModelOf(session)->addFiles(
      {writeDsl(200, "Generated Two"), writeDsl(200, "Generated Three"), writeDsl(200, "Generated Four")});
  ASSERT_TRUE(waitFor([&] { return session->manager()->dictionaries().size() == 4; }, std::chrono::seconds(120)));
  auto* strip = view->findChild<QWidget*>("indexing.statusStrip");
  auto* rows = view->findChild<QScrollArea*>("indexing.buildRows");
  ASSERT_TRUE(strip && rows);
  const auto shownRows = [&] {
    std::vector<BuildRowWidget*> shown;
    for (auto* row : view->findChildren<BuildRowWidget*>()) {
      if (row->isVisible()) shown.push_back(row);
    }
    return shown;
  };
  const auto laidOut = [&] {
    return strip->height() == strip->heightForWidth(strip->width()) &&
           rows->widget()->height() >= rows->widget()->sizeHint().height();
  };
  view->model()->pause();
  const auto dictionaries = session->manager()->dictionaries();
  for (std::size_t i = 0; i < 3; ++i) view->model()->build(dictionaries[i].id(), library::IndexType::body);
  ASSERT_TRUE(waitFor([&] { return shownRows().size() == 3 && laidOut(); }));
  const int threeRows = strip->height();
  const QRect inView = rows->viewport()->rect();
  for (auto* row : shownRows()) {
    EXPECT_TRUE(inView.contains(QRect(row->mapTo(rows->viewport(), QPoint(0, 0)), row->size())))
        << row->row().title << " in view";
  }

  view->model()->build(dictionaries[3].id(), library::IndexType::body);
  ASSERT_TRUE(waitFor([&] { return shownRows().size() == 4 && laidOut(); }));
  EXPECT_EQ(strip->height(), threeRows) << "the strip does not grow with a fourth row";
  BuildRowWidget* last = nullptr;
  for (auto* row : shownRows()) {
    if (row->row().id == dictionaries[3].id()) last = row;
  }
  ASSERT_NE(last, nullptr);
  const auto lastAt = [&] { return QRect(last->mapTo(rows->viewport(), QPoint(0, 0)), last->size()); };
  EXPECT_FALSE(inView.contains(lastAt())) << "below the three in view";
  rows->ensureWidgetVisible(last, 0, 0);
  EXPECT_TRUE(waitFor([&] { return rows->viewport()->rect().contains(lastAt()); })) << "scrolled into view";
}

}  // namespace
}  // namespace tarnwick::ui
