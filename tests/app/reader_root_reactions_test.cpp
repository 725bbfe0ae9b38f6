// What the reader window does on the look-up's changes, over real Debian dictionaries with their
// full-text indexes: a full-text result opens the find bar with the search's terms (its matches
// highlighted in the article) and headword search closes it again unless the user opened it; a
// pending or shown hover popover ends when another entry is shown, the search text changes, the
// hover setting is switched off or the dictionaries in scope change. Screenshots (light, dark,
// right to left) go to <build>/screenshots.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>

#include "app/appearance.h"
#include "article/structured_link.h"
#include "find/article_find_model.h"
#include "reader_library.h"
#include "settings/user_settings.h"
#include "ui/article/text/article_text_browser.h"
#include "ui/chrome/find_bar.h"
#include "ui/chrome/link_picker_presenter.h"

namespace tarnwick::app {
namespace {

using tarnwick::testing::saveScreenshot;
using tarnwick::testing::waitFor;
using HoverState = ui::chrome::LinkPickerPresenter::HoverState;

class ReaderRootReactionsTest : public ReaderLibraryTest {
 protected:
  // The first cross-reference of `browser`'s article, scrolled into view: its word and a point
  // inside it.
  static std::optional<std::pair<std::string, QPoint>> firstCrossReference(QTextBrowser& browser) {
    for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const auto link = article::parseStructuredLink(fragment.charFormat().anchorHref().toStdString());
        const auto* reference = std::get_if<article::CrossReferenceLink>(&link);
        if (reference == nullptr || fragment.length() < 2) continue;
        QTextCursor cursor(browser.document());
        cursor.setPosition(fragment.position() + fragment.length() / 2);
        browser.setTextCursor(cursor);
        browser.ensureCursorVisible();
        return std::make_pair(reference->word, browser.cursorRect(cursor).center());
      }
    }
    return std::nullopt;
  }

  // Searches `terms` in full text and waits for the article of the first result.
  static bool searchFullText(ui::ReaderRootView& view, const QString& terms) {
    chooseFullText(view);
    if (view.viewModel()->published().searchMode.get() != lookup::SearchMode::fullText) return false;
    submit(view, terms);
    return showsResultsFor(view, terms.toStdString());
  }

  // The open find bar lies on none of the article (its header and first line included).
  static bool coversNoArticle(ui::ReaderRootView& view) {
    ui::ArticlePane& pane = *view.articlePane();
    QWidget* article = pane.articleView();
    QWidget* bar = view.chromeFindBar();
    if (!article || !bar || !bar->isVisible()) return false;
    const QRect shown(article->mapTo(&pane, QPoint(0, 0)), article->size());
    // The bar's panel, without the transparent edge around it.
    return !bar->geometry().adjusted(5, 5, -5, -7).intersects(shown);
  }

  // The matches painted in the article on show.
  static qsizetype paintedMatches(ui::ReaderRootView& view) {
    auto* browser = view.articlePane()->articleView()->findChild<ui::ArticleTextBrowser*>();
    return browser ? browser->findSelections().size() : 0;
  }

  // The find bar shows `terms` in "any word" mode with its matches counted and painted in the
  // article.
  static bool findsTerms(ui::ReaderRootView& view, const QString& terms) {
    ui::chrome::FindBar* bar = view.chromeFindBar();
    const QRegularExpression counted(QStringLiteral("^[1-9][0-9]* / ([1-9][0-9]*)$"));
    return waitFor([&] {
      const auto count = counted.match(bar->counter()->text());
      return bar->isVisible() && bar->field()->text() == terms &&
             bar->findChild<QToolButton*>("find.words")->isChecked() && count.hasMatch() &&
             paintedMatches(view) == count.captured(1).toInt();
    });
  }

  // A point of `browser`'s viewport on no link and away from the popover, if one shows (the
  // pointer there has left both).
  static QPoint awayFromLinks(QTextBrowser& browser, const ui::chrome::LinkPickerPresenter& picker) {
    QWidget* port = browser.viewport();
    const QRect r = port->rect().adjusted(2, 2, -2, -2);
    for (const QPoint at : {r.bottomRight(), r.topRight(), r.bottomLeft(), r.topLeft()}) {
      const QFrame* popover = picker.popover();
      const bool overPopover =
          popover && popover->isVisible() && popover->frameGeometry().adjusted(-20, -20, 20, 20).contains(port->mapToGlobal(at));
      if (!overPopover && browser.anchorAt(at).isEmpty()) return at;
    }
    return r.bottomRight();
  }

  // The pointer moves over `surface` to `at` (an event of the window system's kind, delivered
  // at once; moving the display's pointer would deliver nothing when it lands where it was).
  static void movePointer(QWidget* surface, QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(surface->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
  }

  // Rests the pointer on the first cross-reference of the shown structured article until the
  // hover popover shows its choices (the pointer first leaves every link). A reaction to the step
  // before, delivered late, may end the first wait: the pointer then rests again. Empty when the
  // popover showed; otherwise what went wrong.
  static std::string hoverALink(ui::ReaderRootView& view) {
    auto* browser = view.articlePane()->articleView()->findChild<QTextBrowser*>("article.structured.text");
    if (browser == nullptr) return "no structured article";
    const auto reference = firstCrossReference(*browser);
    if (!reference) return "no cross-reference";
    ui::chrome::LinkPickerPresenter* picker = view.linkPicker();
    QSignalSpy hovered(view.articlePane(), &ui::ArticlePane::linkHovered);
    for (int attempt = 0; attempt < 3; ++attempt) {
      movePointer(browser->viewport(), awayFromLinks(*browser, *picker));
      movePointer(browser->viewport(), reference->second);
      waitFor([&] { return picker->hoverState() != HoverState::waiting; });
      if (picker->hoverState() == HoverState::visible && picker->isHoverPopover()) {
        // The popover stands at the link the pointer rests on, wherever the display's pointer is.
        const QPoint at = browser->viewport()->mapToGlobal(reference->second);
        const QRect frame = picker->popover()->frameGeometry();
        const int dx = std::max({frame.left() - at.x(), at.x() - frame.right(), 0});
        const int dy = std::max({frame.top() - at.y(), at.y() - frame.bottom(), 0});
        if (dx > 40 || dy > 40) {
          return "the popover stands at (" + std::to_string(frame.x()) + ", " + std::to_string(frame.y()) +
                 "), the link at (" + std::to_string(at.x()) + ", " + std::to_string(at.y()) + ")";
        }
        return {};
      }
    }
    QStringList reports;
    for (const auto& report : hovered) reports << report.at(0).toString();
    return "hover state " + std::to_string(static_cast<int>(picker->hoverState())) + ", reports [" +
           reports.join(", ").toStdString() + "] for \"" + reference->first + "\"";
  }
};

TEST_F(ReaderRootReactionsTest, AFullTextResultOpensFindWithItsTermsAndHeadwordSearchClosesIt) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ui::chrome::FindBar* bar = view->chromeFindBar();
  ASSERT_NE(bar, nullptr);
  const QString terms = "domestic dwelling";

  // The result's article is searched for either word; the search field keeps the focus.
  ASSERT_TRUE(searchFullText(*view, terms));
  ASSERT_TRUE(findsTerms(*view, terms)) << bar->counter()->text().toStdString();
  EXPECT_TRUE(view->findModel().tokenized.get());
  EXPECT_TRUE(view->searchField()->hasFocus());
  EXPECT_TRUE(coversNoArticle(*view)) << "the article moves down under the bar";
  saveScreenshot(delegate->readerWindow(), "reader-full-text-find-light");
  delegate->appearance().select(HostTheme::dark);
  ASSERT_TRUE(waitFor([&] { return bar->palette().color(QPalette::Window).lightness() < 128; }));
  ASSERT_TRUE(findsTerms(*view, terms));
  saveScreenshot(delegate->readerWindow(), "reader-full-text-find-dark");
  delegate->appearance().select(HostTheme::light);

  // Back to headword search: the bar opened for full text closes, every highlight with it.
  QTest::mouseClick(view->searchPane()->modePicker()->segment(0), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !bar->isVisible(); }));
  EXPECT_EQ(view->findModel().query.get(), "");
  EXPECT_TRUE(waitFor([&] { return paintedMatches(*view) == 0; }));

  // Opened by hand in between (Ctrl+F: a plain search), it stays open.
  ASSERT_TRUE(searchFullText(*view, terms));
  ASSERT_TRUE(findsTerms(*view, terms));
  QTest::keyClick(view->searchField(), Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(waitFor([&] { return bar->field()->hasFocus(); }));
  EXPECT_FALSE(view->findModel().tokenized.get());
  QTest::mouseClick(view->searchPane()->modePicker()->segment(0), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return view->viewModel()->published().searchMode.get() == lookup::SearchMode::headword; }));
  QTest::qWait(0);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->field()->text(), terms);
  EXPECT_TRUE(coversNoArticle(*view));

  // The search cleared and the history shown: the bar closes (the article stays, unsearched).
  view->searchField()->setFocus();
  view->searchField()->selectAll();
  QTest::keyClick(view->searchField(), Qt::Key_Backspace);
  ASSERT_TRUE(waitFor([&] { return view->viewModel()->published().sidebarState.get() == lookup::SidebarState::history; }));
  ASSERT_TRUE(waitFor([&] { return !bar->isVisible(); }));
  EXPECT_TRUE(waitFor([&] { return paintedMatches(*view) == 0; }));
}

TEST_F(ReaderRootReactionsTest, AFullTextResultOpensFindInARightToLeftWindow) {
  auto delegate = start("he");
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(searchFullText(*view, "domestic dwelling"));
  ASSERT_TRUE(findsTerms(*view, "domestic dwelling"));
  EXPECT_EQ(view->chromeFindBar()->layoutDirection(), Qt::RightToLeft);
  saveScreenshot(delegate->readerWindow(), "reader-full-text-find-rtl");
}

TEST_F(ReaderRootReactionsTest, AHoverPopoverEndsWithAScopeChangeTheSettingASearchAndAnotherEntry) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dsl)) << "the WordNet DSL has \"house\"";
  const auto dsl = view->articlePane()->shownEntry();
  ASSERT_TRUE(dsl && dsl->sourceID);
  std::optional<dict::Uuid> other;  // a dictionary besides the DSL
  for (const auto& d : *vm->published().loadedSources.get()) {
    if (d.id() != *dsl->sourceID) other = d.id();
  }
  ASSERT_TRUE(other);
  ui::chrome::LinkPickerPresenter* picker = view->linkPicker();
  struct Case {
    const char* what;
    std::function<void()> act;
    std::function<void()> undo;
  };
  const Case cases[] = {
      {"a dictionary muted", [&] { vm->toggleSessionMute(*other); },
       [&] {
         vm->toggleSessionMute(*other);
         ASSERT_TRUE(showsResultsFor(*view, "house"));  // the results of the whole scope again
       }},
      {"the hover setting off", [&] { settings::UserSettings::hoverLinkChoices.write(vm->defaults(), false); },
       [&] { settings::UserSettings::hoverLinkChoices.write(vm->defaults(), true); }},
      {"a letter typed in the search field", [&] { QTest::keyClicks(view->searchField(), "s"); },
       [&] { QTest::keyClick(view->searchField(), Qt::Key_Backspace); }},
      {"another entry", [&] { ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dictd)); },
       [&] { ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dsl)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keepActive(*view);
    ASSERT_EQ(hoverALink(*view), "");
    c.act();
    EXPECT_TRUE(waitFor([&] { return picker->hoverState() == HoverState::idle && picker->popover() == nullptr; }));
    c.undo();
  }

  // A hover still waiting for its delay ends the same way: nothing shows.
  keepActive(*view);
  ASSERT_EQ(hoverALink(*view), "");
  auto* browser = view->articlePane()->articleView()->findChild<QTextBrowser*>("article.structured.text");
  settings::UserSettings::hoverLinkChoices.write(vm->defaults(), false);  // closes the popover
  ASSERT_TRUE(waitFor([&] { return picker->popover() == nullptr; }));
  settings::UserSettings::hoverLinkChoices.write(vm->defaults(), true);
  movePointer(browser->viewport(), awayFromLinks(*browser, *picker));
  movePointer(browser->viewport(), firstCrossReference(*browser)->second);
  ASSERT_EQ(picker->hoverState(), HoverState::waiting);
  QTest::keyClicks(view->searchField(), "s");
  EXPECT_TRUE(waitFor([&] { return picker->hoverState() == HoverState::idle; }));
  EXPECT_EQ(picker->popover(), nullptr);
}

}  // namespace
}  // namespace tarnwick::app
