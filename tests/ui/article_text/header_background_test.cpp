// The article header's background follows the scroll progress the views report.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QTextCursor>

#include <cmath>

#include "article_fixtures.h"
#include "ui/article/article_header_background.h"
#include "ui/article/structured/structured_text_view.h"
#include "view_harness.h"

namespace tarnwick::ui {
namespace {

// Drives a real view's scroll bar first, then a free-standing header, so the reported progress and
// the clamping are checked apart.
TEST(ArticleHeader, ScrollReportsProgressLaterAndTheBackgroundClampsIt) {
  const auto* fixture = testing::fixtureDsl();
  ASSERT_TRUE(fixture);
  testing::ViewHarness harness;
  StructuredTextView view(harness.environment());
  testing::showInWindow(view, {360, 120});
  view.showArticle(ArticleInput{testing::firstEntry(*fixture, "cat"), fixture->companions, {}});
  // A scroll bar limits setValue to its maximum; more than 20 here means the later 40 still lands
  // past 20 even in a short article.
  ASSERT_GT(view.browser()->verticalScrollBar()->maximum(), 20);
  QSignalSpy scrolled(&view, &ArticleView::articleScrolled);
  view.browser()->verticalScrollBar()->setValue(10);
  // The count is read before the event loop runs again, so a report sent from inside setValue
  // would fail here.
  EXPECT_EQ(scrolled.count(), 0) << "reported one turn of the event loop later";
  ASSERT_TRUE(testing::waitFor([&] { return scrolled.count() == 1; }));
  EXPECT_DOUBLE_EQ(scrolled[0][0].toDouble(), 0.5);
  view.browser()->verticalScrollBar()->setValue(40);
  ASSERT_TRUE(testing::waitFor([&] { return scrolled.count() == 2; }));
  EXPECT_DOUBLE_EQ(scrolled[1][0].toDouble(), 1.0);

  // The text starts below the header that lies over the article's top, at every zoom.
  view.browser()->verticalScrollBar()->setValue(0);
  // Cursor rectangles are in viewport coordinates, hence the scroll back to 0. The 40 pixel inset
  // plus at least 8 more must hold at both zooms.
  for (const double zoom : {1.0, 2.0}) {
    view.setZoom(zoom);
    view.setHeaderInset(40);
    QTextCursor start(view.browser()->document());
    EXPECT_GE(view.browser()->cursorRect(start).top(), 48) << zoom;
  }
  // Zoom is still 2.0, so the text moves back up only because the inset is gone.
  view.setHeaderInset(0);
  EXPECT_LT(view.browser()->cursorRect(QTextCursor(view.browser()->document())).top(), 20);

  ArticleHeaderBackground header;
  header.resize(360, 40);
  header.setPageColor(QColor(0xfa, 0xf8, 0xf2));
  header.setScrollProgress(1.7);
  EXPECT_DOUBLE_EQ(header.scrollProgress(), 1.0);
  // Progress stands at 1.0 here, so reading 0.0 shows that NaN resets it and is not just ignored.
  header.setScrollProgress(std::nan(""));
  EXPECT_DOUBLE_EQ(header.scrollProgress(), 0.0);
  header.setScrollProgress(1.0);
  const QImage drawn = header.grab().toImage();
  // Fully scrolled: a shadow below the page colour, darker than the page.
  EXPECT_LT(qGray(drawn.pixel(180, 37)), qGray(drawn.pixel(180, 10)) - 10);
  header.setScrollProgress(0);
  const QImage flat = header.grab().toImage();
  EXPECT_EQ(flat.pixel(180, 10), QColor(0xfa, 0xf8, 0xf2).rgb());
  EXPECT_TRUE(header.testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace
}  // namespace tarnwick::ui
