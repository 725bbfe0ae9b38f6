// The reader window over real dictionaries (dictd WordNet and GCIDE, StarDict XMLittre where
// installed, the WordNet DSL, FreeDict's English-French TEI where fetched), every index built once
// by dictprobe for the whole suite and the data folder copied for each case: suggestions, results
// grouped by dictionary, history, near words, full text, type-to-search, back and forward, and a
// muted dictionary leaving the results with the article following; each article in its renderer,
// find in the article and a cross-reference click. Screenshots go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QAction>
#include <QWebEngineView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/appearance.h"
#include "app_launch.h"
#include "reader_library.h"
#include "app/reader_window.h"
#include "dict/readable_text.h"
#include "lookup/lookup_view_model.h"
#include "qt_test_support.h"
#include "temp_dir.h"
#include "article/structured_link.h"
#include "ui/article/article_view.h"
#include "ui/article/html/html_article_view.h"
#include "ui/article/structured/fixed_width_font.h"
#include "ui/chrome/controls_bar.h"
#include "ui/chrome/find_bar.h"
#include "ui/reader/article_pane.h"
#include "ui/reader/history_pane.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/result_list.h"
#include "ui/reader/search_field.h"
#include "ui/reader/search_pane.h"
#include "ui/reader_root_host.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using testing::saveScreenshot;
using testing::waitFor;

// One library shared by every case's process; each case works on a copy.
class ReaderSearchTest : public ReaderLibraryTest {};

// One search session in one window, where each step builds on the last: the suggestion taken
// first, then "houses", then "house". The history check at the end depends on that order of
// submissions.
TEST_F(ReaderSearchTest, SuggestionsResultsGroupedByDictionaryAndTheHistory) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ui::SearchPane& pane = *view->searchPane();
  EXPECT_TRUE(view->articlePane()->showsPlaceholder());
  saveScreenshot(delegate->readerWindow(), "reader-empty-light");

  // "hous": after the pause, at most 12 suggestions in the dropdown; Down marks the first,
  // Return submits it.
  type(*view, "hous");
  // The message reports the model's suggestions and the field's focus and text, so a dropdown that
  // stays shut can be traced to missing suggestions, lost focus or keys that did not arrive.
  ASSERT_TRUE(waitFor([&] { return pane.dropdown()->isVisible(); }))
      << "the dropdown opens after the pause; suggestions " << view->viewModel()->published().suggestions.get().size()
      << ", field focused " << view->searchField()->hasFocus() << ", text " << view->searchField()->text().toStdString()
      << ", query " << view->viewModel()->published().searchQuery.get();
  // Held as a value because the list is compared again after Return has closed the dropdown.
  const QStringList suggestions = pane.dropdown()->suggestions();
  // The key steps below need two rows: with a single suggestion, index 1 could not be reached.
  EXPECT_GE(suggestions.size(), 2);
  EXPECT_LE(suggestions.size(), 12);
  for (const QString& s : suggestions) EXPECT_TRUE(s.startsWith("hous", Qt::CaseInsensitive)) << s.toStdString();
  // Down twice goes from no mark to row 0 and then row 1, and Up goes back to row 0, so Return
  // must take suggestions.front().
  QTest::keyClick(view->searchField(), Qt::Key_Down);
  QTest::keyClick(view->searchField(), Qt::Key_Down);
  EXPECT_EQ(pane.highlightedSuggestion(), 1);
  QTest::keyClick(view->searchField(), Qt::Key_Up);
  EXPECT_EQ(pane.highlightedSuggestion(), 0);
  saveScreenshot(delegate->readerWindow(), "reader-suggestions-light");
  QTest::keyClick(view->searchField(), Qt::Key_Return);
  ASSERT_TRUE(showsResultsFor(*view, suggestions.front().toStdString()));
  // The field now holds the whole suggestion, not the typed "hous".
  EXPECT_EQ(view->searchField()->text(), suggestions.front());
  EXPECT_FALSE(pane.dropdown()->isVisible()) << "taking a suggestion leaves no dropdown";

  // "houses": a hit (GCIDE has "Houses" itself, so the exact entry wins over the base form).
  submit(*view, "houses");
  ASSERT_TRUE(showsResultsFor(*view, "houses"));
  // Only the beginning is compared, so both "Houses" and "house" pass, whichever dictionary
  // supplies the first row.
  EXPECT_TRUE(QString::fromStdString(shownHeadword(*view)).startsWith("house", Qt::CaseInsensitive));
  // "house": one section per dictionary, the first row selected and shown.
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  const QStringList sections = view->resultList()->sectionTexts();
  // A lower bound, since the number of dictionaries that answer depends on what is installed.
  EXPECT_GE(sections.size(), 2) << sections.join(" | ").toStdString();
  for (const QString& section : sections) {
    // Ignoring case does not fold accents: "HOUSÉ" contains "hous" but not "house", so the shorter
    // stem is what every section can be held to.
    EXPECT_TRUE(section.contains("hous", Qt::CaseInsensitive)) << section.toStdString();  // XMLittre: "HOUSÉ"
  }
  EXPECT_TRUE(QString::fromStdString(shownHeadword(*view)).startsWith("house", Qt::CaseInsensitive))
      << shownHeadword(*view);
  // An index that is not set counts as 0 here; the label check that follows is what shows that a
  // row is marked.
  EXPECT_EQ(view->viewModel()->currentSelectedEntryIndex().value_or(0), 0);
  EXPECT_FALSE(view->resultList()->selectedLabel().isEmpty()) << "the first row is marked";
  EXPECT_FALSE(view->articlePane()->showsPlaceholder());
  saveScreenshot(delegate->readerWindow(), "reader-results-light");

  // Escape empties the field, keeps its focus, and the history lists the query.
  QTest::keyClick(view->searchField(), Qt::Key_Escape);
  // Both conditions stand in one wait because the history pane may appear a moment after the text
  // is cleared.
  ASSERT_TRUE(waitFor([&] { return view->searchField()->text().isEmpty() && pane.historyPane()->isVisible(); }));
  EXPECT_TRUE(view->searchField()->hasFocus());
  const QStringList queries = pane.historyPane()->queries();
  // Only the two newest are compared: what lies behind them depends on which suggestion the
  // dictionaries offered first. On a shorter list mid() returns what there is, so the comparison
  // fails without reading out of range.
  EXPECT_EQ(queries.mid(0, 2), (QStringList{"house", "houses"})) << "newest first: " << queries.join(",").toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-history-light");
}

TEST_F(ReaderSearchTest, NearWordsAndFullTextFindArticles) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  // Misspelled on purpose. The wait compares the whole headword shown with "definitely", because
  // the article found does not bear the word that was submitted.
  submit(*view, "definately");
  ASSERT_TRUE(waitFor([&] {
    return QString::fromStdString(shownHeadword(*view)).compare("definitely", Qt::CaseInsensitive) == 0;
  })) << shownHeadword(*view);

  ui::SearchPane& pane = *view->searchPane();
  ASSERT_TRUE(waitFor([&] { return !pane.modePicker()->isHidden(); })) << "full-text indexes are built";
  EXPECT_FALSE(pane.modePicker()->segment(1)->text().isEmpty()) << "segments show their labels";
  // The mode is changed by a real click on the picker, not through the model, so the link between
  // the two is tested as well.
  QTest::mouseClick(pane.modePicker()->segment(1), Qt::LeftButton);
  // The model must have the new mode as soon as the click returns, while the field's placeholder
  // may follow later and is therefore polled.
  EXPECT_EQ(view->viewModel()->published().searchMode.get(), lookup::SearchMode::fullText);
  EXPECT_TRUE(waitFor([&] { return view->searchField()->placeholderText() == "Search in articles\u2026"; }));
  submit(*view, "domestic dwelling");
  ASSERT_TRUE(showsResultsFor(*view, "domestic dwelling"));
  const auto& entry = view->articlePane()->shownEntry();
  ASSERT_TRUE(entry);
  // The words are looked for in the readable text, so a match inside the markup alone does not
  // count. One of the two words is enough.
  const QString text = QString::fromStdString(dict::readableText(entry->markup));
  EXPECT_TRUE(text.contains("domestic", Qt::CaseInsensitive) || text.contains("dwelling", Qt::CaseInsensitive))
      << text.toStdString();
  saveScreenshot(delegate->readerWindow(), "reader-full-text-light");
}

// "house" and then "tree" are submitted first because they are the two places that Alt+Left and
// Alt+Right move between. "house" is then looked up again so that several dictionaries have
// sections when one is muted.
TEST_F(ReaderSearchTest, TypingInTheArticleBackForwardAndAMutedDictionary) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));

  // Typing while the article has the focus goes to the search field.
  ui::ArticleView* article = view->articlePane()->articleView();
  ASSERT_NE(article, nullptr);
  article->setFocus();
  // The wait also asks for a focus widget, since the next line sends keys to it and a null pointer
  // would crash the test.
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() && !view->searchField()->hasFocus(); }));
  // The focus widget is asked for again before each letter: "t" goes to the article, and once that
  // has moved the focus, "r", "e" and "e" go to the search field. The full "tree" shows that the
  // first letter was passed on and not lost.
  for (const char c : std::string("tree")) QTest::keyClicks(QApplication::focusWidget(), QString(QChar(c)));
  EXPECT_TRUE(view->searchField()->hasFocus());
  EXPECT_EQ(view->searchField()->text(), "tree");
  QTest::keyClick(view->searchField(), Qt::Key_Return);
  ASSERT_TRUE(showsResultsFor(*view, "tree"));

  // Alt+Left and Alt+Right revisit.
  QTest::keyClick(view->searchField(), Qt::Key_Left, Qt::AltModifier);
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  EXPECT_EQ(view->searchField()->text(), "house");
  QTest::keyClick(view->searchField(), Qt::Key_Right, Qt::AltModifier);
  ASSERT_TRUE(showsResultsFor(*view, "tree"));

  // Muting the selected entry's dictionary: its section goes and the article follows (the row
  // id stays, the entry under it changes).
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  // A copy, not a reference: the pane's entry changes after the mute, and a reference could end up
  // comparing the new entry with itself.
  const auto before = view->articlePane()->shownEntry();
  // The source is optional and is dereferenced below, so the test stops here if it is not set.
  ASSERT_TRUE(before && before->sourceID);
  const int sectionsBefore = static_cast<int>(view->resultList()->sectionTexts().size());
  vm->toggleSessionMute(*before->sourceID);  // the ribbon chip's action
  ASSERT_TRUE(waitFor([&] {
    const auto& now = view->articlePane()->shownEntry();
    return now && now->sourceID && *now->sourceID != *before->sourceID;
  }));
  EXPECT_EQ(static_cast<int>(view->resultList()->sectionTexts().size()), sectionsBefore - 1);
  for (const QString& section : view->resultList()->sectionTexts()) {
    // The colon ends the title in the prefix, so a muted "A" is not mistaken for a remaining
    // section that begins "A B:".
    EXPECT_FALSE(section.startsWith(QString::fromStdString(before->sourceTitle) + ":")) << section.toStdString();
  }
  // The pane and the model must agree on the new entry; a pane that lagged behind would show an
  // article the selection no longer means.
  EXPECT_EQ(view->articlePane()->shownEntry(), vm->published().selectedEntryValue.get());
  // A second toggle undoes the first.
  vm->toggleSessionMute(*before->sourceID);
}

TEST_F(ReaderSearchTest, ZoomKeysStayWithinBoundsAndTooltipsNameNativeKeys) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  // A known starting point, so that the steps below can be counted.
  vm->setArticleZoom(1.0);
  // Three steps of 0.1 lead from 1.0 to 1.3. The result is compared with a tolerance because 0.1
  // has no exact binary form and the sum may be off in its last digits.
  for (int i = 0; i < 3; ++i) QTest::keyClick(view->searchField(), Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_NEAR(vm->articleZoom(), 1.3, 1e-9);
  QTest::keyClick(view->searchField(), Qt::Key_0, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(vm->articleZoom(), 1.0);
  // Five steps reach the lower bound of 0.5 and the other 25 must change nothing; without the
  // bound, thirty steps would end at -2.0.
  for (int i = 0; i < 30; ++i) QTest::keyClick(view->searchField(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(vm->articleZoom(), 0.5);
  // Polled, because the action's state follows the model's zoom and may be updated later.
  EXPECT_TRUE(waitFor([&] { return !view->action(ui::ReaderRootView::Command::zoomOut)->isEnabled(); }));
  vm->setArticleZoom(1.0);
  EXPECT_EQ(view->searchPane()->backButton()->toolTip(), "Back (Alt+Left)");
  EXPECT_EQ(view->action(ui::ReaderRootView::Command::find)->toolTip(), "Find in article (Ctrl+F)");
  // The window's menus carry the view's commands.
  QStringList menuTexts;
  // findChildren searches the whole tree below the window, so actions that belong to submenus are
  // found too.
  for (QAction* a : delegate->readerWindow().findChildren<QAction*>()) menuTexts << a->text();
  for (const char* text : {"Find in article", "Find Next", "Zoom In", "Back", "Forward"}) {
    // The list is searched for a whole text, not a part of one: an entry such as "Zoom In…" or one
    // with a mnemonic sign would not match.
    EXPECT_TRUE(menuTexts.contains(text)) << text;
  }
}

TEST_F(ReaderSearchTest, DarkAndRightToLeftWindows) {
  {
    auto delegate = start();
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    delegate->appearance().select(HostTheme::dark);
    // Lets the events queued by the theme change run before the picture is taken.
    QTest::qWait(0);
    saveScreenshot(delegate->readerWindow(), "reader-empty-dark");
    type(*view, "hous");
    ASSERT_TRUE(waitFor([&] { return view->searchPane()->dropdown()->isVisible(); }));
    saveScreenshot(delegate->readerWindow(), "reader-suggestions-dark");
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    submit(*view, "house");
    ASSERT_TRUE(showsResultsFor(*view, "house"));
    saveScreenshot(delegate->readerWindow(), "reader-results-dark");
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return view->searchPane()->historyPane()->isVisible(); }));
    saveScreenshot(delegate->readerWindow(), "reader-history-dark");
    // The theme applies to the whole application and is stored, so it is set back before the
    // second window starts in this process.
    delegate->appearance().select(HostTheme::light);
    // The spy is connected before quit(), so the signal is counted even if it is sent during that
    // call.
    QSignalSpy finished(delegate.get(), &AppDelegate::finished);
    delegate->quit();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  }
  auto delegate = start("he");
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->layoutDirection(), Qt::RightToLeft);
  // In Qt a layout direction passes down to child widgets unless they set their own. The splitter
  // therefore needs left-to-right for itself, and the search pane inside it must be right-to-left
  // again.
  EXPECT_EQ(view->splitter()->layoutDirection(), Qt::LeftToRight) << "the search pane stays on the left";
  EXPECT_EQ(view->searchPane()->layoutDirection(), Qt::RightToLeft) << "and mirrors inside";
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  auto* clear = view->searchPane()->unifiedField()->clearButton();
  EXPECT_TRUE(clear->isVisible()) << "the clear button stands in right-to-left windows";
  // A button can be visible and still draw nothing; an empty icon would give a null image here.
  EXPECT_FALSE(clear->icon().pixmap(16, 16).toImage().isNull());
  saveScreenshot(delegate->readerWindow(), "reader-results-rtl");
}

// One window shows "house" in each renderer in turn. The dictd part comes first because it checks
// that no web view exists, which could no longer be expected once an HTML article has been shown.
// The find and link steps then work on the DSL article, which is selected last.
TEST_F(ReaderSearchTest, EachArticleInItsRendererFindInTheArticleAndACrossReferenceClick) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  ReaderWindow& window = delegate->readerWindow();
  // The chrome is in place: the controls bar in the top panel, the strip toggle in the menu bar.
  ASSERT_NE(view->controlsBar(), nullptr);
  // isVisibleTo asks whether the bar would show whenever the view does, so the answer does not
  // depend on the window's own state.
  EXPECT_TRUE(view->controlsBar()->isVisibleTo(view));
  EXPECT_NE(window.findChild<QWidget*>("reader.dictionary-strip-toggle"), nullptr);

  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  // The dictd article (GCIDE or WordNet) drawn natively, its lines in the fixed-width font.
  ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dictd));
  {
    // The object name tells which renderer is in place.
    ASSERT_TRUE(waitFor([&] { return view->articlePane()->articleView()->objectName() == "article.preformatted"; }))
        << view->articlePane()->articleView()->objectName().toStdString();
    auto* text = view->articlePane()->articleView()->findChild<QTextBrowser*>("article.preformatted.text");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains("house", Qt::CaseInsensitive)) << text->toPlainText().toStdString();
    EXPECT_TRUE(ui::hasEqualAdvances(text->document()->defaultFont())) << "columns line up";
    saveScreenshot(window, "reader-dictd-light");
    delegate->appearance().select(HostTheme::dark);
    ASSERT_TRUE(waitFor([&] {
      // The browser is looked up on each poll and not taken from the earlier pointer, since the
      // theme change can replace the view. Lightness runs from 0 to 255, so above 128 means light
      // text, as a dark page needs.
      auto* shown = view->articlePane()->articleView()->findChild<QTextBrowser*>("article.preformatted.text");
      return shown && shown->palette().color(QPalette::Text).lightness() > 128;
    }));
    saveScreenshot(window, "reader-dictd-dark");
    delegate->appearance().select(HostTheme::light);
  }
  EXPECT_TRUE(view->articlePane()->findChildren<QWebEngineView*>().isEmpty()) << "no web engine for dictd";

  // An HTML article (FreeDict English-French, TEI) in the web view; while the others show, that
  // view is kept aside and serves the next HTML article (not started again).
  if (webArticleDictionaryInstalled()) {
    auto* html = showWebArticle(*view, "home");
    ASSERT_NE(html, nullptr);
    // Either outcome will do: a web view, or the article as plain text in its place.
    EXPECT_TRUE(waitFor([&] { return html->webView() != nullptr || html->showsPlainText(); }));
    submit(*view, "house");
    ASSERT_TRUE(showsResultsFor(*view, "house"));
    ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dictd));
    ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::tei));
    // The same pointer as before: the dictd article in between took the HTML view out of the pane,
    // and the TEI entry must bring that very view back.
    EXPECT_EQ(view->articlePane()->articleView(), html);
  }

  // The WordNet DSL article in the structured view.
  ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dsl)) << "the WordNet DSL has \"house\"";
  ui::ArticleView* article = view->articlePane()->articleView();
  EXPECT_EQ(article->objectName(), "article.structured-text");
  auto* browser = article->findChild<QTextBrowser*>("article.structured.text");
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(waitFor([&] { return browser->toPlainText().contains("house", Qt::CaseInsensitive); }))
      << browser->toPlainText().toStdString();

  // Ctrl+F opens the find bar; "house" is counted "n / m"; Escape hides it.
  keepActive(*view);
  ui::chrome::FindBar* bar = view->chromeFindBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  // Sent to the search field, so the command must work from there and move the focus to the bar.
  QTest::keyClick(view->searchField(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return bar->isVisible() && bar->field()->hasFocus(); }));
  QTest::keyClicks(bar->field(), "house");
  // Both numbers must begin with 1 to 9: "1 / 12" is accepted, while "0 / 0" or an empty counter
  // keeps the wait going.
  const QRegularExpression counted(QStringLiteral("^([1-9][0-9]*) / ([1-9][0-9]*)$"));
  ASSERT_TRUE(waitFor([&] { return counted.match(bar->counter()->text()).hasMatch(); }))
      << bar->counter()->text().toStdString();
  EXPECT_GT(view->findModel().matchCount.get(), 0);
  saveScreenshot(window, "reader-dsl-find-light");
  delegate->appearance().select(HostTheme::dark);
  // The rebuilt dark article is searched again: its matches are painted before the picture.
  ASSERT_TRUE(waitFor([&] {
    // The counter alone could still hold the light article's result. The wait therefore also asks
    // for a dark window, light text and extra selections, which are how the matches are painted in
    // the browser.
    auto* shown = view->articlePane()->articleView()->findChild<QTextBrowser*>("article.structured.text");
    return counted.match(bar->counter()->text()).hasMatch() && bar->isVisible() && shown &&
           window.palette().color(QPalette::Window).lightness() < 128 &&
           shown->palette().color(QPalette::Text).lightness() > 128 && !shown->extraSelections().isEmpty();
  }));
  saveScreenshot(window, "reader-dsl-find-dark");
  delegate->appearance().select(HostTheme::light);
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return !bar->isVisible(); }));
  // Hiding the bar must also clear the query, or a later article would still be searched for
  // "house".
  EXPECT_EQ(view->findModel().query.get(), "");

  // A click on a cross-reference of the DSL article looks its word up.
  article = view->articlePane()->articleView();
  // Fetched again, because the theme changes above rebuild the article and the earlier pointer may
  // belong to a browser that is gone.
  browser = article->findChild<QTextBrowser*>("article.structured.text");
  ASSERT_NE(browser, nullptr);
  std::string word;
  // Minus one means not found, since 0 is a valid position in the document. It also ends the outer
  // loop: the break below leaves only the loop over one block's fragments.
  int position = -1;
  for (QTextBlock block = browser->document()->begin(); block.isValid() && position < 0; block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const auto link = article::parseStructuredLink(fragment.charFormat().anchorHref().toStdString());
      // At least two characters are needed so that the midpoint lies inside the link: a fragment
      // at 40 with length 5 gives 42, while one of length 1 would give its very edge.
      if (const auto* reference = std::get_if<article::CrossReferenceLink>(&link); reference && fragment.length() > 1) {
        // Taken from the link's target and not from the visible text, since the target is what the
        // click has to look up.
        word = reference->word;
        position = fragment.position() + fragment.length() / 2;
        break;
      }
    }
  }
  ASSERT_GE(position, 0) << "the WordNet DSL article of \"house\" names other entries";
  QTextCursor cursor(browser->document());
  cursor.setPosition(position);
  browser->ensureCursorVisible();
  browser->setTextCursor(cursor);
  browser->ensureCursorVisible();
  // Measured after the scrolling above, because cursorRect is given in viewport coordinates and
  // moves with the scroll position. For the same reason the click goes to the viewport and not to
  // the browser itself.
  const QPoint at = browser->cursorRect(cursor).center();
  QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(waitFor([&] { return vm->currentQuery() == word; }))
      << "clicked \"" << word << "\", query " << vm->currentQuery().value_or("(none)");
}

}  // namespace
}  // namespace tarnwick::app
