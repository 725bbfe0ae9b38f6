// XMLittre's articles — StarDict Pango markup, nothing but styled text — drawn natively by the
// simple HTML view in the reader window: their line breaks and blank lines, small italics and
// quotation colour (lifted on the dark page), find, in light, dark and right to left; the real
// program showing one never maps the web engine; and a dictionary with a style sheet of its own
// keeps the web view, which applies it. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWebEngineView>

#include <optional>

#include "article/dsl_text_color.h"
#include "article/structured_styling.h"
#include "files.h"
#include "mdict_sample.h"
#include "reader_library.h"
#include "text_format_probe.h"
#include "web_libraries_mapped.h"
#include "ui/chrome/find_bar.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

using testing::contrastRatio;
using testing::saveScreenshot;

class SimpleHtmlWindowTest : public ReaderLibraryTest {
 protected:
  void SetUp() override {
    ReaderLibraryTest::SetUp();
    if (!IsSkipped() && !fs::exists("/usr/share/stardict/dic/XMLittre.ifo")) TARNWICK_SKIP_OUTSIDE_CI("XMLittre is not installed");
  }

  // Shows XMLittre's "maison"; the simple HTML view's text, or null when another view shows it.
  static QTextBrowser* showMaison(ui::ReaderRootView& view) {
    submit(view, "maison");
    if (!showsResultsFor(view, "maison") || !selectEntryOfFormat(view, dict::DictionaryFormat::stardict)) {
      return nullptr;
    }
    ui::ArticleView* article = view.articlePane()->articleView();
    EXPECT_EQ(article->objectName(), "article.simple-html");
    return article->findChild<QTextBrowser*>("article.simple-html.text");
  }
};

TEST_F(SimpleHtmlWindowTest, XMLittreShowsItsLinesSmallItalicsAndColoursNativelyInEveryLook) {
  const QColor quotation(0x00, 0x00, 0xcd);
  const QColor darkPage(0x20, 0x1e, 0x16);  // the dark article background's default
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    applyTheme(*delegate, look);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    QTextBrowser* text = showMaison(*view);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(view->articlePane()->findChildren<QWebEngineView*>().isEmpty()) << "no web view";
    QTextDocument& document = *text->document();

    // Its line breaks: the pronunciation line, a blank line, then a line per quotation.
    ASSERT_GT(document.blockCount(), 10);
    EXPECT_EQ(document.begin().text(), QString::fromUtf8("(mê-zon) s. f."));
    EXPECT_TRUE(document.begin().next().text().isEmpty()) << "the blank line";
    EXPECT_TRUE(document.begin().next().next().text().startsWith(QString::fromUtf8("1° Bâtiment")));
    const auto small = testing::formatAtText(document, QStringLiteral("mê-zon"));
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->fontItalic());
    EXPECT_NEAR(small->fontPointSize(), article::kBaseTypeSize / 1.2, 0.01) << "small text";
    const auto number = testing::formatAtText(document, QString::fromUtf8("1°"));
    ASSERT_TRUE(number);
    EXPECT_GE(number->fontWeight(), QFont::Bold);

    // The quotations' colour: as written on the light page, lifted to a contrast of 4.5 on the
    // dark one.
    const auto quoted = testing::formatAtText(document, QStringLiteral("Mais chercher ton asile"));
    ASSERT_TRUE(quoted);
    const QColor shown = quoted->foreground().color();
    if (look.dark) {
      EXPECT_EQ(shown.name().mid(1).toStdString(), article::DSLTextColor::resolvedHex("0000cd", true, "201e16"));
      EXPECT_GE(contrastRatio(shown, darkPage), 4.5);
    } else {
      EXPECT_EQ(shown, quotation);
    }
    if (look.language) {
      EXPECT_EQ(delegate->readerWindow().layoutDirection(), Qt::RightToLeft);
    }
    saveScreenshot(delegate->readerWindow(), QStringLiteral("reader-simple-html-maison-") + QLatin1String(look.name));
    quit(delegate);
  }
}

TEST_F(SimpleHtmlWindowTest, FindFindsAWordOfTheNativeArticle) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  QTextBrowser* text = showMaison(*view);
  ASSERT_NE(text, nullptr);
  keepActive(*view);
  ui::chrome::FindBar* bar = view->chromeFindBar();
  ASSERT_NE(bar, nullptr);
  QTest::keyClick(view->searchField(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->field()->hasFocus(); }));
  QTest::keyClicks(bar->field(), "asile");
  const QRegularExpression counted(QStringLiteral("^1 / ([1-9][0-9]*)$"));
  ASSERT_TRUE(waitFor([&] { return counted.match(bar->counter()->text()).hasMatch(); }))
      << bar->counter()->text().toStdString();
  ASSERT_TRUE(waitFor([&] { return !text->extraSelections().isEmpty(); }));
  const QTextCursor current = text->extraSelections().front().cursor;
  EXPECT_EQ(current.selectedText().toLower(), "asile");
  saveScreenshot(delegate->readerWindow(), "reader-simple-html-find-light");
  quit(delegate);
}

TEST_F(SimpleHtmlWindowTest, TheRealProgramShowsXMLittreWithoutTheWebEngine) {
  const QString data = QString::fromStdString(data_.string());
  QProcess program;
  QByteArray log;
  QObject::connect(&program, &QProcess::readyReadStandardError, [&] { log += program.readAllStandardError(); });
  program.start(TARNWICK_BINARY, {"--data", data, "maison"});  // XMLittre holds the library's only "maison"
  ASSERT_TRUE(waitFor([&] { return log.contains("first article shown") || program.state() == QProcess::NotRunning; }))
      << log.toStdString();
  ASSERT_EQ(program.state(), QProcess::Running) << log.toStdString();
  EXPECT_EQ(webLibrariesMapped(program.processId()), QStringList()) << log.toStdString();
  EXPECT_FALSE(log.contains("web module loaded")) << log.toStdString();
  program.terminate();
  ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
  EXPECT_EQ(program.exitCode(), 0) << log.toStdString();
}

TEST_F(SimpleHtmlWindowTest, StyledTextOfADictionaryWithAStyleSheetStaysInTheWebView) {
  for (const bool styleSheet : {false, true}) {
    SCOPED_TRACE(styleSheet ? "with a style sheet" : "without");
    const fs::path folder = dir_.path() / (styleSheet ? "styled" : "plain");
    fs::create_directories(folder);
    const fs::path mdx = tarnwick::testing::makeMdictSample(folder, {"zebra"});  // "article of zebra"
    if (styleSheet) tarnwick::testing::writeText(folder / "sample.css", "body { color: #8b0000; }");
    const fs::path data = folder / "data";
    const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data.string(), "add", mdx.string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    auto delegate = startApp(data, false);
    ui::ReaderRootView* view = nullptr;
    ASSERT_TRUE(waitForRootView(*delegate, view));
    submit(*view, "zebra");
    ASSERT_TRUE(showsResultsFor(*view, "zebra"));
    EXPECT_EQ(view->articlePane()->articleView()->objectName(), styleSheet ? "article.html" : "article.simple-html");
    quit(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
