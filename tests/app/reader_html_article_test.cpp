// The HTML article in the reader window over real dictionaries: Ctrl+wheel and pinches over a
// FreeDict English-French page go through the article zoom setting — the controls' label and the page's own
// zoom follow it, and the web engine never zooms by itself — and typing stays in a field of a
// page while that field has the focus, but goes to the search field from the page's text. FreeDict's
// TEI articles are styled: examples, translations, grammar and cross-references apart.
// Screenshots (light, dark, right to left) go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/appearance.h"
#include "reader_library.h"
#include "settings/user_settings.h"
#include "stardict_sample.h"
#include "ui/article/html/article_web_page.h"
#include "ui/article/html/html_article_view.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

using tarnwick::testing::saveScreenshot;
using tarnwick::testing::waitFor;

class ReaderHtmlArticleTest : public ReaderLibraryTest {
 protected:
  // Submits `word` and shows its article from the dictionary of `format` in the web view, loaded.
  static ui::HtmlArticleView* showLoaded(ui::ReaderRootView& view, const QString& word,
                                         dict::DictionaryFormat format = dict::DictionaryFormat::tei) {
    ui::HtmlArticleView* html = showInWebView(view, word.toStdString(), format);
    if (html == nullptr || !waitFor([&] { return html->pageLoaded() && html->webView()->isVisible(); })) return nullptr;
    keepActive(view);
    return html;
  }

  // Whether the page's text is drawn in the view's left half (the scroll bar aside): a grab just
  // after a zoom can come before the web engine has drawn the page again.
  static bool textDrawn(ui::HtmlArticleView& html) {
    const QImage image = html.grab().toImage();
    const QColor paper = html.page()->backgroundColor();
    int ink = 0;
    for (int y = 0; y < image.height(); y += 2) {
      for (int x = 0; x < image.width() / 2; x += 2) {
        if (!tarnwick::testing::coloursNear(image.pixelColor(x, y), paper, 60)) ++ink;
      }
    }
    return ink > 100;
  }

  // The widget the web engine draws the page into, where the pointer's events over it arrive.
  static QWidget* pageSurface(ui::HtmlArticleView& html) { return html.webView()->focusProxy(); }

  static void wheel(QWidget* surface, Qt::KeyboardModifiers modifiers) {
    const QPointF at = QRectF(surface->rect()).center();
    QWheelEvent event(at, surface->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(surface, &event);
  }

  static void pinch(QWidget* surface, double delta) {
    const QPointF at = QRectF(surface->rect()).center();
    QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at, at,
                              surface->mapToGlobal(at), delta, QPointF());
    QApplication::sendEvent(surface, &event);
  }

  // The article zoom as the window shows it: the setting, the controls' label and the page.
  static void expectZoom(ui::ReaderRootView& view, ui::HtmlArticleView& html, double zoom) {
    const auto vm = view.viewModel();
    EXPECT_NEAR(vm->articleZoom(), zoom, 1e-9);
    EXPECT_NEAR(settings::UserSettings::articleZoom.value(vm->defaults()), zoom, 1e-9) << "stored";
    const QString label = QString::number(static_cast<int>(std::lround(zoom * 100))) + "%";
    auto* shown = view.window()->findChild<QToolButton*>("controls.zoom-actual");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(waitFor([&] { return shown->text() == label; })) << shown->text().toStdString();
    EXPECT_TRUE(waitFor([&] { return std::abs(html.page()->zoomFactor() - zoom) < 1e-6; }))
        << "the page's zoom " << html.page()->zoomFactor() << ", the setting " << zoom;
  }
};

TEST_F(ReaderHtmlArticleTest, CtrlWheelAndPinchOverAWebPageGoThroughTheZoomSetting) {
  if (!webArticleDictionaryInstalled()) TARNWICK_SKIP_OUTSIDE_CI(kNoWebArticleDictionary);
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  vm->setArticleZoom(1.0);
  ui::HtmlArticleView* html = showLoaded(*view, "alarm");  // ten senses: a page the wheel scrolls
  ASSERT_NE(html, nullptr);
  QWidget* surface = pageSurface(*html);
  ASSERT_NE(surface, nullptr);

  // Three notches with Ctrl: 130 % everywhere (the engine alone would have zoomed the page).
  for (int i = 0; i < 3; ++i) wheel(surface, Qt::ControlModifier);
  expectZoom(*view, *html, 1.3);
  // Without Ctrl the wheel scrolls the page and leaves the zoom.
  wheel(surface, Qt::NoModifier);
  expectZoom(*view, *html, 1.3);
  EXPECT_TRUE(waitFor([&] { return textDrawn(*html); }));
  saveScreenshot(delegate->readerWindow(), "reader-html-zoom-light");

  // A pinch multiplies the zoom by its scale change and stops at 3.0.
  pinch(surface, 0.5);
  expectZoom(*view, *html, 1.95);
  pinch(surface, 4.0);
  expectZoom(*view, *html, 3.0);
  for (int i = 0; i < 30; ++i) wheel(surface, Qt::ControlModifier);  // stays at the top
  expectZoom(*view, *html, 3.0);

  // With the setting pinchZoom off (read with the next article), a pinch changes nothing.
  vm->setArticleZoom(1.3);
  settings::UserSettings::pinchZoom.write(vm->defaults(), false);
  html = showLoaded(*view, "home");
  ASSERT_NE(html, nullptr);
  surface = pageSurface(*html);
  expectZoom(*view, *html, 1.3);
  pinch(surface, 0.5);
  wheel(surface, Qt::ControlModifier);  // while Ctrl+wheel still zooms
  expectZoom(*view, *html, 1.4);

  // A new page (the dark one) keeps the setting's zoom.
  delegate->appearance().select(HostTheme::dark);
  ASSERT_TRUE(waitFor([&] { return html->appearance().dark && html->pageLoaded(); }));
  expectZoom(*view, *html, 1.4);
  EXPECT_TRUE(waitFor([&] { return textDrawn(*html); }));
  saveScreenshot(delegate->readerWindow(), "reader-html-zoom-dark");
  delegate->appearance().select(HostTheme::light);
  settings::UserSettings::pinchZoom.write(vm->defaults(), true);
}

TEST_F(ReaderHtmlArticleTest, CtrlWheelZoomsTheSettingInARightToLeftWindow) {
  if (!webArticleDictionaryInstalled()) TARNWICK_SKIP_OUTSIDE_CI(kNoWebArticleDictionary);
  auto delegate = start("he");
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  view->viewModel()->setArticleZoom(1.0);
  ui::HtmlArticleView* html = showLoaded(*view, "alarm");
  ASSERT_NE(html, nullptr);
  for (int i = 0; i < 2; ++i) wheel(pageSurface(*html), Qt::ControlModifier);
  expectZoom(*view, *html, 1.2);
  EXPECT_TRUE(waitFor([&] { return textDrawn(*html); }));
  saveScreenshot(delegate->readerWindow(), "reader-html-zoom-rtl");
}

// The page's context menu offers the host's actions for the selected text after Copy and Select
// All; the chosen action gets the page's selection as it is now. With nothing selected it holds
// Copy and Select All only.
TEST_F(ReaderHtmlArticleTest, ThePagesContextMenuOffersTheHostsActionsForTheSelection) {
  if (!webArticleDictionaryInstalled()) TARNWICK_SKIP_OUTSIDE_CI(kNoWebArticleDictionary);
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  std::vector<std::string> defined;
  delegate->reader().setSelectionActions(
      {{"define", "Define", std::nullopt, [&](const std::string& text) { defined.push_back(text); }}});
  ui::HtmlArticleView* html = showLoaded(*view, "house");
  ASSERT_NE(html, nullptr);
  QWidget* surface = pageSurface(*html);
  ASSERT_NE(surface, nullptr);

  // Right-clicks the page, reads the menu's items and chooses `choose` when it is there.
  const auto menuOfPage = [&](const QString& choose) {
    QStringList titles;
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || shown) return;
      shown = true;
      if (!choose.isEmpty()) saveScreenshot(*menu, "reader-html-selection-menu");
      for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) titles << action->text().remove(QLatin1Char('&'));
        if (action->text() == choose) action->trigger();
      }
      menu->close();
    });
    poll.start(20);
    QTest::mouseClick(surface, Qt::RightButton, Qt::NoModifier, QRect(surface->rect()).center());
    waitFor([&] { return shown; });
    return titles;
  };

  QStringList titles = menuOfPage(QString());
  EXPECT_FALSE(titles.contains("Define")) << titles.join(", ").toStdString();
  EXPECT_GE(titles.size(), 2) << "Copy and Select All";

  const QString selected = tarnwick::testing::evaluate(*html, R"JS((function () {
      var range = document.createRange();
      range.selectNodeContents(document.body);
      var selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      return selection.toString(); })())JS").toString();
  ASSERT_FALSE(selected.trimmed().isEmpty());
  titles = menuOfPage("Define");
  EXPECT_TRUE(titles.contains("Define")) << titles.join(", ").toStdString();
  ASSERT_EQ(defined.size(), 1u);
  EXPECT_EQ(QString::fromStdString(defined.front()).simplified(), selected.simplified());
}

// Two homonyms of one dictionary in one result row, the first only styled text and the second
// with a link and a picture: the row's article is the web page, both entries in it, the link a
// link and the picture a picture (a native view would show the second as dead text).
TEST_F(ReaderHtmlArticleTest, ACollapsedHomonymThatNeedsTheBrowserGetsTheWebPage) {
  const fs::path folder = dir_.path() / "homonyms";
  fs::create_directories(folder);
  const fs::path ifo = tarnwick::testing::makeStarDict(
      folder, "homonyms", "Homonyms", 'h',
      {{"tarnhide", "<b>tarnhide</b> to flog"},
       {"tarnhide", "to conceal, as a <a href=\"bword://skin\">skin</a> <img src=\"hide.png\" alt=\"a hide\">"}});
  const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data_.string(), "add", ifo.string()});
  ASSERT_EQ(added.exitCode, 0) << added.output;

  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  submit(*view, "tarnhide");
  ASSERT_TRUE(showsResultsFor(*view, "tarnhide"));
  ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::stardict));
  // The row's entries arrive just after its first one.
  ASSERT_TRUE(waitFor([&] { return view->articlePane()->shownCollapsedEntries().size() == 1; }))
      << "one row for both entries";
  ui::HtmlArticleView* html = nullptr;
  ASSERT_TRUE(waitFor([&] {
    html = qobject_cast<ui::HtmlArticleView*>(view->articlePane()->articleView());
    return html != nullptr && html->pageLoaded();
  })) << "shown in "
      << (view->articlePane()->articleView() ? view->articlePane()->articleView()->metaObject()->className() : "nothing");
  const QString text = tarnwick::testing::evaluate(*html, "document.body.innerText").toString();
  EXPECT_TRUE(text.contains("to flog")) << text.toStdString();
  EXPECT_TRUE(text.contains("to conceal")) << text.toStdString();
  EXPECT_EQ(tarnwick::testing::evaluate(*html, "document.querySelectorAll('a[href]').length").toInt(), 1);
  EXPECT_EQ(tarnwick::testing::evaluate(*html, "document.images.length").toInt(), 1);
  saveScreenshot(delegate->readerWindow(), "reader-html-collapsed-homonyms-light");
}

TEST_F(ReaderHtmlArticleTest, TypingStaysInAFieldOfThePageAndGoesToTheSearchFromItsText) {
  // A dictionary whose article holds a text field, beside the Debian ones.
  const fs::path folder = dir_.path() / "forms";
  fs::create_directories(folder);
  const fs::path ifo = tarnwick::testing::makeStarDict(
      folder, "forms", "Forms", 'h',
      {{"formfield", "<p id='text'>A page with a field of its own, and some text around it.</p>"
                     "<p><input id='field' type='text' size='24' value=''></p>"
                     "<p id='more'>More text under the field.</p>"}});
  const auto added = tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data_.string(), "add", ifo.string()});
  ASSERT_EQ(added.exitCode, 0) << added.output;

  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  view->viewModel()->setArticleZoom(1.0);
  ui::HtmlArticleView* html = showLoaded(*view, "formfield", dict::DictionaryFormat::stardict);
  ASSERT_NE(html, nullptr);
  ASSERT_TRUE(waitFor([&] { return !html->hasEditableFocus(); })) << "the page reports its focus once loaded";
  QWidget* surface = html->webView()->focusProxy();
  ASSERT_NE(surface, nullptr);
  // A point inside the element `id`, in the surface's pixels.
  const auto centreOf = [&](const char* id) {
    const QString script = QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                                          "return [r.left + Math.min(r.width / 2, 40), r.top + r.height / 2];})()")
                               .arg(QLatin1String(id));
    const QVariantList box = tarnwick::testing::evaluate(*html, script).toList();
    const double zoom = html->page()->zoomFactor();
    return box.size() == 2 ? QPoint(static_cast<int>(box[0].toDouble() * zoom), static_cast<int>(box[1].toDouble() * zoom))
                           : QPoint();
  };
  const auto typeAtFocus = [](const QString& text) {
    for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
  };

  // Into the field: the letters stay in the page.
  QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, centreOf("field"));
  ASSERT_TRUE(waitFor([&] { return html->hasEditableFocus(); }));
  typeAtFocus("abc");
  const auto fieldValue = [&] {
    return tarnwick::testing::evaluate(*html, "document.getElementById('field').value").toString();
  };
  EXPECT_TRUE(waitFor([&] { return fieldValue() == "abc"; })) << fieldValue().toStdString();
  EXPECT_EQ(view->searchField()->text(), "formfield");
  EXPECT_FALSE(view->searchField()->hasFocus());
  saveScreenshot(delegate->readerWindow(), "reader-html-field-light");

  // In the page's text: the letters go to the search field.
  QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, centreOf("more"));
  ASSERT_TRUE(waitFor([&] { return !html->hasEditableFocus(); }));
  typeAtFocus("tree");
  EXPECT_TRUE(view->searchField()->hasFocus());
  EXPECT_EQ(view->searchField()->text(), "tree");
  EXPECT_EQ(fieldValue(), "abc");

  // Back into the field in the dark page.
  delegate->appearance().select(HostTheme::dark);
  ASSERT_TRUE(waitFor([&] { return html->appearance().dark && html->pageLoaded() && !html->hasEditableFocus(); }));
  QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, centreOf("field"));
  ASSERT_TRUE(waitFor([&] { return html->hasEditableFocus(); }));
  typeAtFocus("xyz");
  EXPECT_TRUE(waitFor([&] { return fieldValue() == "xyz"; })) << fieldValue().toStdString();
  EXPECT_EQ(view->searchField()->text(), "tree");
  saveScreenshot(delegate->readerWindow(), "reader-html-field-dark");
  delegate->appearance().select(HostTheme::light);
}


// FreeDict's TEI articles as the web view draws them (light and dark): the headword's grammar in
// italics, apart from the text; each translation upright on its own line; an example in italics,
// set off by a rule, with its translation after a dash; and the "see also" links on a line of
// their own under an arrow, a comma between two. The entries are FreeDict's German-English
// "Haus" and "Ais", taken from deu-eng.tei (scripts/fetch-freedict-tei.sh).
TEST_F(ReaderHtmlArticleTest, FreeDictArticlesSetExamplesGrammarAndCrossReferencesApart) {
  const fs::path source = webArticleDictionary().parent_path() / "deu-eng.tei";
  if (!fs::exists(source)) GTEST_SKIP() << kNoWebArticleDictionary;
  std::string entries;
  {
    std::ifstream in(source);
    std::string line;
    std::string entry;
    std::set<std::string> wanted{"<orth>Haus</orth>", "<orth>Ais</orth>"};
    while (!wanted.empty() && std::getline(in, line)) {
      if (line.find("<entry") != std::string::npos) entry.clear();
      entry += line + "\n";
      if (line.find("</entry>") == std::string::npos) continue;
      for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        // ("Haus" the building: the entry with examples.)
        if (entry.find(*it) != std::string::npos &&
            (*it != "<orth>Haus</orth>" || entry.find("<cit type=\"example\">") != std::string::npos)) {
          entries += entry;
          wanted.erase(it);
          break;
        }
      }
    }
    ASSERT_TRUE(wanted.empty()) << "deu-eng.tei holds Haus and Ais";
  }
  const fs::path folder = dir_.path() / "freedict";
  fs::create_directories(folder);
  std::ofstream(folder / "deu-eng.tei")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TEI xmlns=\"http://www.tei-c.org/ns/1.0\"><teiHeader><fileDesc>"
         "<titleStmt><title>German-English FreeDict Dictionary</title></titleStmt></fileDesc></teiHeader>\n<text><body>\n"
      << entries << "</body></text></TEI>\n";
  const auto added = tarnwick::testing::runTool(
      {DICTPROBE_BINARY, "library", "--data", data_.string(), "add", (folder / "deu-eng.tei").string()});
  ASSERT_EQ(added.exitCode, 0) << added.output;

  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    if (dark) delegate->appearance().select(HostTheme::dark);
    ui::HtmlArticleView* html = showLoaded(*view, "Haus");
    ASSERT_NE(html, nullptr);
    if (dark) {
      ASSERT_TRUE(waitFor([&] { return html->page()->backgroundColor().lightness() < 80; }));
    }
    const auto js = [&](const char* script) { return tarnwick::testing::evaluate(*html, QString::fromUtf8(script)); };
    EXPECT_EQ(js("getComputedStyle(document.querySelector('.tei_cit_example > .tei_quote')).fontStyle").toString(), "italic")
        << "an example";
    EXPECT_EQ(js("getComputedStyle(document.querySelector('.tei_cit_trans > .tei_quote')).fontStyle").toString(), "normal")
        << "a translation";
    EXPECT_EQ(js("getComputedStyle(document.querySelector('.tei_cit_example .tei_cit_trans .tei_quote')).fontStyle")
                  .toString(),
              "normal")
        << "an example's translation";
    EXPECT_EQ(js("getComputedStyle(document.querySelector('.tei_cit_example .tei_cit_trans'), '::before').content")
                  .toString(),
              QString::fromUtf8("\"\u2002\u2014\u2002\""))
        << "a dash before an example's translation";
    EXPECT_NE(js("getComputedStyle(document.querySelector('.tei_cit_example')).borderInlineStartWidth").toString(), "0px");
    EXPECT_EQ(js("getComputedStyle(document.querySelector('.tei_gramgrp .tei_gram')).fontStyle").toString(), "italic")
        << "grammar";
    EXPECT_NE(js("getComputedStyle(document.querySelector('.tei_gramgrp .tei_gram')).color").toString(),
              js("getComputedStyle(document.querySelector('.tei_cit_trans > .tei_quote')).color").toString())
        << "grammar in another colour than the text";
    saveScreenshot(delegate->readerWindow(), QStringLiteral("reader-tei-haus-%1").arg(dark ? "dark" : "light"));

    html = showLoaded(*view, "Ais");
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(js("getComputedStyle(document.querySelector('.tei_xr')).display").toString(), "block")
        << "the links on a line of their own";
    EXPECT_EQ(js("getComputedStyle(document.querySelector('.tei_xr'), '::before').content").toString(),
              QString::fromUtf8("\"\u2192\u00a0\""));
    EXPECT_EQ(js("document.querySelectorAll('.tei_xr .tei_ref').length").toInt(), 4);
    EXPECT_EQ(js("document.querySelector('.tei_xr').innerText").toString().trimmed(), "A, As, Aisis, Ases");
    saveScreenshot(delegate->readerWindow(), QStringLiteral("reader-tei-ais-%1").arg(dark ? "dark" : "light"));
  }
  delegate->appearance().select(HostTheme::light);
}

}  // namespace
}  // namespace tarnwick::app
