// The HTML article while the reader window is out of sight (real dictionaries, reader_library.h):
// hidden to the status item or minimised for the web view's keep time, the article's web view and
// its page process are released; when the window comes back the article is shown again where it
// was scrolled to, with the same text, zoom, find matches and current match, header, results and
// navigation history. Back before the keep time, the same page and process still serve it.
// Screenshots of the article come back (light, dark) go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <chrono>
#include <cmath>
#include <optional>

#include "find/article_find_model.h"
#include "reader_library.h"
#include "ui/article/html/article_web_page.h"
#include "ui/reader/article_pane.h"
#include "web_engine_processes.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

using tarnwick::testing::saveScreenshot;
using namespace std::chrono_literals;

constexpr auto kKeepTime = 300ms;

class ArticleOutOfSightTest : public ReaderLibraryTest {
 protected:
  // The reader's view once it is up, with the web view's keep time shortened (null: not up).
  static ui::ReaderRootView* startReader(AppDelegate& delegate) {
    ui::ReaderRootView* view = rootView(delegate);
    if (view != nullptr) view->articlePane()->setWebViewKeepTime(kKeepTime);
    return view;
  }

  // The result of `script` in the page's application world (invalid when it never came).
  static QVariant evaluate(ui::HtmlArticleView& html, const QString& script) {
    std::optional<QVariant> result;
    html.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) { result = v; });
    if (!waitFor([&] { return result.has_value(); })) return {};
    return *result;
  }

  static QString pageText(ui::HtmlArticleView& html) {
    std::optional<QString> text;
    html.page()->toPlainText([&](const QString& t) { text = t; });
    return waitFor([&] { return text.has_value(); }) ? *text : QString();
  }

  static int findHighlights(ui::HtmlArticleView& html) {
    return evaluate(html, QStringLiteral("document.querySelectorAll('[data-tarnwick-find]').length")).toInt();
  }

  static bool near(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1 && std::abs(a.y() - b.y()) < 1; }
};

// How the window goes out of sight and comes back, and the look it is photographed in.
struct Away {
  const char* look;
  bool dark;
  bool minimise;  // else hidden, as closing to the status item does
};

TEST_F(ArticleOutOfSightTest, ShownPageIsReleasedOutOfSightAndComesBackWhereItWas) {
  if (!webArticleDictionaryInstalled()) TARNWICK_SKIP_OUTSIDE_CI(kNoWebArticleDictionary);
  auto delegate = start();
  auto* view = startReader(*delegate);
  ASSERT_NE(view, nullptr);
  ui::ArticlePane* pane = view->articlePane();
  ReaderWindow& window = delegate->readerWindow();
  const auto vm = view->viewModel();
  find::ArticleFindModel& find = view->findModel();
  vm->setArticleZoom(1.25);  // a scroll position kept in the wrong units shows off the zoom

  for (const Away away : {Away{"light", false, false}, Away{"dark", true, true}}) {
    SCOPED_TRACE(away.look);
    delegate->appearance().select(away.dark ? HostTheme::dark : HostTheme::light);
    auto* html = showWebArticle(*view, "alarm");
    ASSERT_NE(html, nullptr);
    ASSERT_TRUE(waitFor([&] { return html->pageLoaded() && html->appearance().dark == away.dark; }));
    keepActive(*view);

    // The second match of a search current, then the page scrolled past it.
    find.show();
    find.setQuery("alarm");  // the headword, "alarmer" and "alarme"
    ASSERT_TRUE(waitFor([&] { return find.matchCount.get() >= 3 && findHighlights(*html) == find.matchCount.get(); }));
    find.next();
    ASSERT_EQ(find.currentOrdinal.get(), 2);
    evaluate(*html, QStringLiteral("window.scrollTo(0, 1500)"));
    ASSERT_TRUE(waitFor([&] { return html->scrollPosition().y() > 200 && pane->headerScrollProgress() == 1.0; }));
    const QPointF scroll = html->scrollPosition();
    const QString text = pageText(*html);
    const QString header = pane->headerText();
    const auto matches = find.matchCount.get();
    const auto history = vm->published().navigationHistory.get();
    const int rows = view->resultList()->rowCount();
    const QStringList processes = webEngineProcesses();

    if (away.minimise) {
      window.showMinimized();
    } else {
      window.hide();
    }
    EXPECT_TRUE(waitFor([&] { return pane->articleView() == nullptr && webEngineProcesses().size() < processes.size(); }))
        << webEngineProcesses().join('\n').toStdString();

    if (away.minimise) {
      window.showNormal();
    } else {
      window.show();
    }
    keepActive(*view);
    auto* again = qobject_cast<ui::HtmlArticleView*>(pane->articleView());
    ASSERT_NE(again, nullptr) << "a new view as the window shows";
    ASSERT_TRUE(waitFor([&] { return pane->articlePainted() && again->pageLoaded(); }));
    EXPECT_TRUE(waitFor([&] { return findHighlights(*again) == matches; })) << "the find matches of the new page";
    EXPECT_TRUE(waitFor([&] { return near(again->scrollPosition(), scroll); }))
        << "at " << again->scrollPosition().y() << ", left at " << scroll.y();
    EXPECT_EQ(pageText(*again), text);
    EXPECT_DOUBLE_EQ(again->page()->zoomFactor(), 1.25);
    EXPECT_EQ(find.currentOrdinal.get(), 2);
    EXPECT_EQ(find.matchCount.get(), matches);
    EXPECT_EQ(pane->headerText(), header);
    EXPECT_EQ(pane->headerScrollProgress(), 1.0);
    EXPECT_EQ(vm->published().navigationHistory.get(), history);
    EXPECT_EQ(view->resultList()->rowCount(), rows);
    EXPECT_EQ(webEngineProcesses().size(), processes.size());
    saveScreenshot(window, QStringLiteral("article-out-of-sight-back-%1").arg(away.look));
    find.hide();
  }
  quit(delegate);
}

TEST_F(ArticleOutOfSightTest, WindowBackBeforeTheKeepTimeKeepsThePageAndItsProcess) {
  if (!webArticleDictionaryInstalled()) TARNWICK_SKIP_OUTSIDE_CI(kNoWebArticleDictionary);
  auto delegate = start();
  auto* view = startReader(*delegate);
  ASSERT_NE(view, nullptr);
  ui::ArticlePane* pane = view->articlePane();
  auto* html = showWebArticle(*view, "house");
  ASSERT_NE(html, nullptr);
  ASSERT_TRUE(waitFor([&] { return pane->articlePainted(); }));
  const QStringList processes = webEngineProcesses();

  ReaderWindow& window = delegate->readerWindow();
  window.hide();
  window.show();
  keepActive(*view);
  // Timers of one thread fire in the order they fall due: once this one has, the keep time is
  // over and a release that was still timed would have happened.
  QTimer past;
  past.setSingleShot(true);
  QSignalSpy passed(&past, &QTimer::timeout);
  past.start(3 * kKeepTime);
  ASSERT_TRUE(waitFor([&] { return passed.count() == 1; }));
  EXPECT_EQ(pane->articleView(), html);
  EXPECT_TRUE(html->pageLoaded());
  EXPECT_EQ(webEngineProcesses(), processes);
  quit(delegate);
}

}  // namespace
}  // namespace tarnwick::app
