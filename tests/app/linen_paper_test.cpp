// The linen paper in the reader window over real dictionaries (reader_library.h): with
// "linenBackground" on in light mode the article pane, the header bar at rest, the history list
// and an HTML page (FreeDict English-French) lie on the woven texture; off, or in dark mode, on
// the plain colour. Screenshots light, dark and right to left.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QRegion>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QWebEngineScript>

#include <algorithm>
#include <optional>
#include <set>

#include "app/appearance.h"
#include "reader_library.h"
#include "settings/user_settings.h"
#include "ui/article/article_background.h"
#include "ui/article/article_header_background.h"
#include "ui/article/html/article_web_page.h"
#include "ui/reader/history_pane.h"

namespace tarnwick::app {
namespace {

using settings::UserSettings;
using testing::saveScreenshot;
using testing::waitFor;

// What a patch of a widget's drawing looks like: how many colours it holds and how far the
// farthest lies from `paper`.
struct Patch {
  std::size_t colours = 0;
  int farthest = 0;
};

Patch patchOf(QWidget& widget, const QRect& area, const QColor& paper) {
  const QImage drawn = widget.grab(area).toImage();
  std::set<QRgb> colours;
  Patch patch;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor c = drawn.pixelColor(x, y);
      colours.insert(c.rgb());
      patch.farthest = std::max({patch.farthest, std::abs(c.red() - paper.red()), std::abs(c.green() - paper.green()),
                                 std::abs(c.blue() - paper.blue())});
    }
  }
  patch.colours = colours.size();
  return patch;
}

// Woven: many colours, all close to the paper's (the texture lies faintly over the colour).
bool woven(const Patch& patch) { return patch.colours > 20 && patch.farthest <= 32; }
bool plain(const Patch& patch) { return patch.colours == 1 && patch.farthest == 0; }

// The bottom corner at the trailing end of a widget, where a list's few rows never reach.
QRect emptyCorner(const QWidget& widget) { return QRect(widget.width() - 60, widget.height() - 48, 40, 40); }

// A 40 × 40 square of the article pane, in its lower half, that the shown text leaves blank: its
// laid-out lines are read from the text view, so the square holds no glyph whatever the fonts
// and the wrapping (a block without text, such as an entry separator, counts as full width).
std::optional<QRect> blankArticleSquare(ui::ArticlePane& pane) {
  QTextEdit* text = nullptr;
  for (QTextEdit* each : pane.findChildren<QTextEdit*>()) {
    if (each->isVisible()) text = each;
  }
  if (text == nullptr) return std::nullopt;
  QWidget* viewport = text->viewport();
  const QPoint scrolled(text->horizontalScrollBar()->value(), text->verticalScrollBar()->value());
  QRegion drawn;
  QTextDocument* document = text->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    const QRectF box = document->documentLayout()->blockBoundingRect(block);
    if (block.text().isEmpty()) {
      drawn += QRect(0, static_cast<int>(box.top()), viewport->width(), static_cast<int>(box.height()) + 1)
                   .translated(0, -scrolled.y());
      continue;
    }
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount(); ++i) {
      drawn += layout->lineAt(i).naturalTextRect().translated(box.topLeft()).toAlignedRect().adjusted(-4, -4, 4, 4)
                   .translated(-scrolled);
    }
  }
  for (int y = viewport->height() - 48; y >= viewport->height() / 2; y -= 8) {
    for (int x = viewport->width() - 48; x >= 8; x -= 8) {
      const QRect square(x, y, 40, 40);
      if (!drawn.intersects(square)) return QRect(viewport->mapTo(&pane, square.topLeft()), square.size());
    }
  }
  return std::nullopt;
}

class LinenPaperTest : public ReaderLibraryTest {};

TEST_F(LinenPaperTest, ArticlesHistoryAndPagesLieOnLinenInLightModeOnly) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  const auto store = view->viewModel()->defaults();
  ui::ArticlePane& pane = *view->articlePane();
  // (no blank square, or no text view yet: a patch that is neither plain nor woven)
  const auto articlePatch = [&] {
    const auto square = blankArticleSquare(pane);
    return square ? patchOf(pane, *square, pane.backgroundColor()) : Patch{};
  };
  // Inside the header bar at rest, near its trailing end.
  const auto headerPatch = [&] {
    ui::ArticleHeaderBackground& header = *pane.headerBackground();
    const QRect area(header.width() - 60, 2, 40, header.height() - ui::ArticleHeaderBackground::kShadow - 4);
    return patchOf(header, area, pane.backgroundColor());
  };
  submit(*view, "water");
  ASSERT_TRUE(showsResultsFor(*view, "water"));
  ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dictd));
  ASSERT_DOUBLE_EQ(pane.headerScrollProgress(), 0.0);

  // Off (the default): the plain colour.
  EXPECT_TRUE(plain(articlePatch()));
  EXPECT_TRUE(plain(headerPatch()));
  UserSettings::linenBackground.write(store, true);
  ASSERT_TRUE(waitFor([&] { return woven(articlePatch()); })) << articlePatch().colours;
  EXPECT_TRUE(pane.paper().linen);
  EXPECT_TRUE(waitFor([&] { return pane.headerBackground()->linen() && woven(headerPatch()); }))
      << "the header at rest is the page, linen included";
  saveScreenshot(delegate->readerWindow(), "linen-article-light");

  // An HTML page asks the reader for the same tile, under its colour at 45 %.
  if (webArticleDictionaryInstalled()) {
    auto* html = showWebArticle(*view, "water");
    ASSERT_NE(html, nullptr);
    ASSERT_TRUE(waitFor([&] { return html->pageLoaded(); }));
    const auto image = std::make_shared<QString>();
    ASSERT_TRUE(waitFor([&] {
      html->page()->runJavaScript(QStringLiteral("getComputedStyle(document.body).backgroundImage"),
                                  QWebEngineScript::ApplicationWorld,
                                  [image](const QVariant& value) { *image = value.toString(); });
      return image->contains(QStringLiteral("@linen.png"));
    })) << image->toStdString();
    QWidget& page = *html;
    ASSERT_TRUE(waitFor([&] { return woven(patchOf(page, emptyCorner(page), pane.backgroundColor())); }))
        << "the tile was served and drawn";
    saveScreenshot(delegate->readerWindow(), "linen-html-light");
  }

  // The history list lies on the same paper.
  QTest::keyClick(view->searchField(), Qt::Key_Escape);
  ui::HistoryPane* history = view->searchPane()->historyPane();
  ASSERT_TRUE(waitFor([&] { return history->isVisible(); }));
  EXPECT_TRUE(history->paper().linen);
  ASSERT_TRUE(waitFor([&] { return woven(patchOf(*history, emptyCorner(*history), history->backgroundColor())); }));
  saveScreenshot(delegate->readerWindow(), "linen-history-light");

  // Dark mode: the plain dark colour, the setting still on; light again brings the linen back.
  delegate->appearance().select(HostTheme::dark);
  ASSERT_TRUE(waitFor([&] { return history->backgroundColor() == QColor(0x20, 0x1e, 0x16); }));
  EXPECT_FALSE(history->paper().linen);
  EXPECT_TRUE(waitFor([&] { return plain(patchOf(*history, emptyCorner(*history), history->backgroundColor())); }));
  saveScreenshot(delegate->readerWindow(), "linen-history-dark");
  submit(*view, "water");
  ASSERT_TRUE(showsResultsFor(*view, "water"));
  ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dictd));
  EXPECT_TRUE(waitFor([&] { return plain(articlePatch()) && plain(headerPatch()); }));
  saveScreenshot(delegate->readerWindow(), "linen-article-dark");
  delegate->appearance().select(HostTheme::light);
  EXPECT_TRUE(waitFor([&] { return woven(articlePatch()); }));
}

TEST_F(LinenPaperTest, RightToLeftTheHistoryLiesOnLinenToo) {
  auto delegate = start("he");
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  UserSettings::linenBackground.write(view->viewModel()->defaults(), true);
  view->viewModel()->history().record("water");
  ui::HistoryPane* history = view->searchPane()->historyPane();
  ASSERT_TRUE(waitFor([&] { return history->isVisible() && !history->queries().isEmpty(); }));
  ASSERT_EQ(delegate->readerWindow().layoutDirection(), Qt::RightToLeft);
  // The bottom corner on the right (where the rows start), below the one row.
  const QRect corner(history->width() - 60, history->height() - 48, 40, 40);
  EXPECT_TRUE(waitFor([&] { return woven(patchOf(*history, corner, history->backgroundColor())); }));
  saveScreenshot(delegate->readerWindow(), "linen-history-rtl");
}

}  // namespace
}  // namespace tarnwick::app
