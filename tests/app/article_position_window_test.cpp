// The article stays where it is first painted: on a later start that restores the last word
// (Debian's WordNet DSL, goldendict-wordnet), the header and the article's text are at the same
// place in the window at the article's first paint and once the window has settled (the
// controls panel at its final height, every layout done). Light, dark and right to left.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTest>
#include <QTextDocument>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "app/app_delegate.h"
#include "app/appearance.h"
#include "app/reader_window.h"
#include "app_launch.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "ui/article/text/article_text_browser.h"
#include "ui/article/text/text_article_view.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/search_field.h"
#include "ui/reader/sliding_panel.h"
#include "ui/reader_root_host.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using testing::waitFor;

// Where the article's header and its first line of text are in the window.
struct ArticlePlace {
  QPoint header;
  QPoint text;
  bool operator==(const ArticlePlace&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ArticlePlace& p) {
  return out << "header (" << p.header.x() << ", " << p.header.y() << "), text (" << p.text.x() << ", " << p.text.y()
             << ")";
}

std::optional<ArticlePlace> placeOf(ui::ArticlePane& pane) {
  auto* view = qobject_cast<ui::TextArticleView*>(pane.articleView());
  if (!view || !pane.shownEntry()) return std::nullopt;
  ui::ArticleTextBrowser* browser = view->browser();
  QWidget* window = pane.window();
  const QTextDocument* document = browser->document();
  const QRectF first = document->documentLayout()->blockBoundingRect(document->begin());
  const QPoint inViewport(static_cast<int>(first.left()), static_cast<int>(first.top()) - browser->verticalScrollBar()->value());
  return ArticlePlace{pane.headerBar()->mapTo(window, QPoint(0, 0)), browser->viewport()->mapTo(window, inViewport)};
}

// Records where the article pane is at its first paint (the window's first frame), and the
// article's place at the first paint of an article text view showing `headword`.
class FirstPaintWatch : public QObject {
 public:
  explicit FirstPaintWatch(std::string headword) : headword_(std::move(headword)) { qApp->installEventFilter(this); }
  ~FirstPaintWatch() override { qApp->removeEventFilter(this); }
  const std::optional<ArticlePlace>& place() const { return place_; }
  const std::optional<QPoint>& pane() const { return pane_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    if (auto* pane = qobject_cast<ui::ArticlePane*>(watched); pane && !pane_) pane_ = pane->mapTo(pane->window(), QPoint(0, 0));
    if (place_) return false;
    auto* browser = watched->parent() ? qobject_cast<ui::ArticleTextBrowser*>(watched->parent()) : nullptr;
    if (!browser || watched != browser->viewport()) return false;
    for (QWidget* w = browser; w; w = w->parentWidget()) {
      auto* pane = qobject_cast<ui::ArticlePane*>(w);
      if (!pane) continue;
      const auto& entry = pane->shownEntry();
      if (entry && !entry->headwords.empty() && entry->headwords.front() == headword_) place_ = placeOf(*pane);
      break;
    }
    return false;
  }

 private:
  std::string headword_;
  std::optional<ArticlePlace> place_;
  std::optional<QPoint> pane_;
};

std::optional<fs::path> wordnetDsl() {
  const fs::path dsl = "/usr/share/goldendict-wordnet/goldendict-wordnet.dsl.dz";
  return fs::exists(dsl) ? std::optional(dsl) : std::nullopt;
}

TEST(ArticlePositionWindowTest, TheArticleDoesNotMoveAfterItsFirstPaintOnALaterStart) {
  const auto dsl = wordnetDsl();
  if (!dsl) TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet is not installed");
  struct Case {
    const char* name;
    std::optional<std::string> language;
    HostTheme theme;
  };
  for (const Case& c : {Case{"light", std::nullopt, HostTheme::light}, Case{"dark", std::nullopt, HostTheme::dark},
                        Case{"rtl", std::string("he"), HostTheme::light}}) {
    SCOPED_TRACE(c.name);
    tarnwick::testing::TempDir dir;
    const fs::path data = dir.path() / "data";
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "add", dsl->string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    {  // the first start looks the word up and keeps the theme
      auto delegate = startApp(data, false, c.language);
      ui::ReaderRootView* view = nullptr;
      ASSERT_TRUE(waitForRootView(*delegate, view));
      delegate->appearance().select(c.theme);
      view->searchField()->setFocus();
      QTest::keyClicks(view->searchField(), "house");
      QTest::keyClick(view->searchField(), Qt::Key_Return);
      ASSERT_TRUE(waitFor([&] { return view->articlePane()->articlePainted(); }));
      quitApp(delegate);
    }

    FirstPaintWatch watch("house");
    auto delegate = startApp(data, false, c.language);
    ASSERT_TRUE(waitFor([&] { return watch.place().has_value(); })) << "the restored word's article is painted";
    ui::ReaderRootView* view = delegate->readerWindow().rootHost()->rootView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] {
      const ui::SlidingPanel* panel = view->controlsPanel();
      return view->articlePane()->articlePainted() && panel->openness() == (panel->isCollapsed() ? 0.0 : 1.0);
    })) << "the window settles";
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto settled = placeOf(*view->articlePane());
    ASSERT_TRUE(settled.has_value());
    EXPECT_EQ(*watch.place(), *settled) << "first painted at " << *watch.place() << ", settled at " << *settled;
    const QPoint pane = view->articlePane()->mapTo(view->window(), QPoint(0, 0));
    EXPECT_EQ(*watch.pane(), pane) << "the pane moved after the window's first frame: from (" << watch.pane()->x() << ", "
                                   << watch.pane()->y() << ") to (" << pane.x() << ", " << pane.y() << ")";
    EXPECT_EQ(view->articlePane()->headerText().left(5), "house");
    testing::saveScreenshot(delegate->readerWindow(), QStringLiteral("article-settled-") + c.name);
    quitApp(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
