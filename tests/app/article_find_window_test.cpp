// Find in a natively drawn article (the WordNet DSL's "house", goldendict-wordnet) while the
// window keeps a spare web view warm for HTML articles (web articles were shown before, so it
// starts with the window): the counter speaks for the article on show, one word or several, and
// shows its longest text whole in every interface language. Light, dark and Hebrew; screenshots
// go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QWebEngineView>

#include <string>
#include <string_view>

#include "l10n/localizer.h"
#include "l10n/reader_l10n.h"
#include "lookup/lookup_view_model.h"
#include "qt_test_support.h"
#include "reader_library.h"
#include "settings/user_settings.h"
#include "shell/storage_context.h"
#include "ui/article/html/html_article_view.h"
#include "ui/chrome/find_bar.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/reader_root_view.h"

namespace tarnwick::app {
namespace {

using settings::UserSettings;
using testing::saveScreenshot;

class ArticleFindWindowTest : public ReaderLibraryTest {};

TEST_F(ArticleFindWindowTest, TheNativeArticleOnShowAnswersFindWhileASpareWebViewWaits) {
  struct Case {
    const char* name;
    QString query;
  };
  const Case cases[] = {
      {"one-word", QStringLiteral("dwelling")},
      {"two-words", QStringLiteral("living quarters")},
      {"several-words", QStringLiteral("a dwelling that serves")},
      {"absent", QStringLiteral("zqxjw")},
  };
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    ASSERT_TRUE(UserSettings::webArticlesAtStart.write(shell::dataFolderContext("tests", data_).defaults, true));
    auto delegate = start(look.language);
    applyTheme(*delegate, look);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    ui::ArticlePane& pane = *view->articlePane();
    // The spare web view is there, its blank page loaded, before the article is shown.
    ASSERT_TRUE(waitFor([&] { return !pane.findChildren<QWebEngineView*>().isEmpty() && !pane.warmingUp(); }));

    submit(*view, "house");
    ASSERT_TRUE(showsResultsFor(*view, "house"));
    ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dsl)) << "the WordNet DSL has \"house\"";
    ASSERT_EQ(pane.articleView()->objectName(), "article.structured-text");
    auto* browser = pane.articleView()->findChild<QTextBrowser*>("article.structured.text");
    ASSERT_NE(browser, nullptr);
    const auto spares = pane.findChildren<ui::HtmlArticleView*>();
    ASSERT_EQ(spares.size(), 1) << "the spare is still kept";
    ui::HtmlArticleView* spare = spares.front();

    keepActive(*view);
    ui::chrome::FindBar* bar = view->chromeFindBar();
    ASSERT_NE(bar, nullptr);
    QTest::keyClick(view->searchField(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->field()->hasFocus(); }));
    auto* previous = bar->findChild<QToolButton*>("find.previous");
    auto* next = bar->findChild<QToolButton*>("find.next");
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(next, nullptr);
    const std::string locale = look.language.value_or("en");
    const QString noResults = QString::fromStdString(l10n::ReaderL10n::render("No results", {}, locale));

    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const int matches = static_cast<int>(browser->toPlainText().count(c.query, Qt::CaseInsensitive));
      const QString expected = matches > 0 ? QStringLiteral("1 / %1").arg(matches) : noResults;
      QSignalSpy spareAnswered(spare, &ui::HtmlArticleView::findCountChanged);
      bar->field()->selectAll();
      QTest::keyClicks(bar->field(), c.query);
      ASSERT_TRUE(waitFor([&] { return bar->counter()->text() == expected && view->findModel().query.get() == c.query.toStdString(); }))
          << bar->counter()->text().toStdString() << " for " << matches << " matches";
      // The spare's blank page would answer "no match" a moment later, over the article's count.
      if (matches > 0) {
        EXPECT_FALSE(spareAnswered.wait(1000)) << "the spare web view answered find";
      }
      EXPECT_EQ(bar->counter()->text(), expected);
      EXPECT_EQ(previous->isEnabled(), matches > 0);
      EXPECT_EQ(next->isEnabled(), matches > 0);
      if (matches > 0) {
        EXPECT_FALSE(browser->extraSelections().isEmpty()) << "the matches are painted";
      }
      // The text shows whole inside the bar.
      const QLabel& counter = *bar->counter();
      EXPECT_GE(counter.contentsRect().width(), counter.fontMetrics().horizontalAdvance(counter.text()));
      EXPECT_TRUE(bar->rect().contains(counter.geometry()));
      saveScreenshot(delegate->readerWindow(),
                     QStringLiteral("reader-find-native-%1-%2").arg(QLatin1String(c.name), QLatin1String(look.name)));
    }
    // Whichever language the interface speaks, its "No results" fits the counter (the last case
    // found nothing).
    for (const std::string_view language : l10n::kInterfaceLanguages) {
      const QString text = QString::fromStdString(l10n::ReaderL10n::render("No results", {}, std::string(language)));
      view->viewModel()->setUiLocale(std::string(language));
      const QLabel& counter = *bar->counter();
      EXPECT_TRUE(waitFor([&] {
        return counter.text() == text && counter.contentsRect().width() >= counter.fontMetrics().horizontalAdvance(text);
      })) << language << ": " << counter.contentsRect().width() << " px for " << counter.fontMetrics().horizontalAdvance(text);
      EXPECT_TRUE(bar->rect().contains(counter.geometry())) << language;
    }
    quit(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
