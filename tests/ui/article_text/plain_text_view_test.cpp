// The plain-text view over Debian's dictd dictionaries (GCIDE, else WordNet) and unavailable
// entries.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "article_fixtures.h"
#include "ui/article/text/plain_text_view.h"
#include "view_harness.h"

namespace tarnwick::ui {
namespace {

// Shows entries in the plain-text view and reads the result back from its browser: as text, as the
// document's default font and as menu actions. Each test takes an environment from a ViewHarness
// and builds the view from it, so the language and the host's actions have to be set on that
// environment first. Only the dictionary test waits for the painted signal, because it saves a
// screenshot; the others read the text as soon as showArticle returns.
TEST(PlainTextView, DictdArticleIsShownAsText) {
  const library::LoadResult* dictionary = testing::dictdDictionary("gcide");
  if (!dictionary) dictionary = testing::dictdDictionary("wn");
  if (!dictionary) TARNWICK_SKIP_OUTSIDE_CI("neither dict-gcide nor dict-wn is installed");
  const auto entry = testing::firstEntry(*dictionary, "house");
  ASSERT_TRUE(entry);
  testing::ViewHarness harness;
  for (const bool dark : {false, true}) {
    // A new view for each palette, so the dark pass starts with nothing left over from the light
    // one.
    PlainTextView view(harness.environment());
    if (dark) view.setPalette(testing::darkPalette());
    view.setAutoFillBackground(true);
    QSignalSpy painted(&view, &ArticleView::painted);
    testing::showInWindow(view);
    view.showArticle(ArticleInput{entry, dictionary->companions, {}});
    ASSERT_TRUE(testing::waitFor([&] { return painted.count() > 0; }));
    const QString shown = view.browser()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("house"), Qt::CaseInsensitive));
    // toPlainText returns the characters on the page, so a tag found here would mean that markup
    // was shown as text.
    EXPECT_FALSE(shown.contains(QStringLiteral("<pre")));
    testing::saveScreenshot(view, dark ? QStringLiteral("article_plain_house_dark") : QStringLiteral("article_plain_house_light"));
  }
}

TEST(PlainTextView, UnavailableEntryShowsItsReasonInItalicAndEmptyBodyItsNote) {
  testing::ViewHarness harness;
  PlainTextView view(harness.environment());
  testing::showInWindow(view);
  view.showArticle(ArticleInput{std::make_shared<const dict::DictionaryEntry>(
                                    std::vector<std::string>{"x"}, dict::EntryMarkup::unavailable("The article is damaged."),
                                    dict::DictionaryFormat::dsl, "X"),
                                std::nullopt, {}});
  EXPECT_EQ(view.browser()->toPlainText(), QStringLiteral("The article is damaged."));
  EXPECT_TRUE(view.showsUnavailable());
  // The italic sits in the document's default font, not in a run's format, so it lasts until
  // something resets it; the empty entry below goes through the same view to check that.
  EXPECT_TRUE(view.browser()->document()->defaultFont().italic());
  view.showArticle(ArticleInput{std::make_shared<const dict::DictionaryEntry>(
                                    std::vector<std::string>{"x"}, dict::EntryMarkup::rawText(""),
                                    dict::DictionaryFormat::dsl, "X"),
                                std::nullopt, {}});
  EXPECT_EQ(view.browser()->toPlainText(), QStringLiteral("(empty body)"));
  EXPECT_FALSE(view.browser()->document()->defaultFont().italic());
}

// The reasons our own code gives (a damaged body index, a damaged ZIM article) read in the
// interface language; a reason the tables do not have stays as it is.
TEST(PlainTextView, AnUnavailableEntrysReasonIsShownInTheInterfaceLanguage) {
  struct Case {
    std::string language, reason;
    QString shown;
  };
  const Case cases[] = {
      {"de", "This article is damaged in the body index; the index will be rebuilt.",
       QStringLiteral("Dieser Artikel ist im Hauptindex beschädigt; der Index wird neu erstellt.")},
      {"fr", "The body index could not be read.", QStringLiteral("L’index principal n’a pas pu être lu.")},
      {"ja", "damaged article: its data in the archive cannot be read",
       QStringLiteral("破損した記事: アーカイブ内のデータを読み込めません")},
      {"de", "damaged article: its redirect leads to no article of the archive",
       QStringLiteral("Beschädigter Artikel: Seine Weiterleitung führt zu keinem Artikel des Archivs")},
      {"de", "cut short: g.dict.dz", QStringLiteral("cut short: g.dict.dz")},
  };
  testing::ViewHarness harness;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    auto environment = harness.environment();
    // environment is this case's own copy, so the change stays out of the next case; the view
    // takes it at construction, which is why the language is set first.
    environment.language = c.language;
    PlainTextView view(environment);
    view.showArticle(ArticleInput{std::make_shared<const dict::DictionaryEntry>(
                                      std::vector<std::string>{"x"}, dict::EntryMarkup::unavailable(c.reason),
                                      dict::DictionaryFormat::zim, "X"),
                                  std::nullopt, {}});
    EXPECT_EQ(view.browser()->toPlainText(), c.shown);
  }
}

}  // namespace
}  // namespace tarnwick::ui

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>

#include "reader/reader_interop.h"
#include "installed.h"

namespace tarnwick::ui {
namespace {

// With a selection, the context menu ends with the host's actions, which get the selected text.
TEST(PlainTextView, SelectionMenuOffersTheHostActions) {
  testing::ViewHarness harness;
  // Declared before the view and so destroyed after it: the environment holds a pointer to
  // interop, and the Define action writes to received.
  reader::ReaderInterop interop;
  std::vector<std::string> received;
  interop.setSelectionActions({{"define", "Define", std::nullopt, [&](const std::string& t) { received.push_back(t); }},
                               {"speak", "Speak", "audio-volume-high", [&](const std::string&) {}}});
  auto environment = harness.environment();
  environment.interop = &interop;
  PlainTextView view(environment);
  testing::showInWindow(view);
  view.showArticle(ArticleInput{std::make_shared<const dict::DictionaryEntry>(
                                    std::vector<std::string>{"x"}, dict::EntryMarkup::rawText("alpha beta\ngamma"),
                                    dict::DictionaryFormat::dictd, "X"),
                                std::nullopt, {}});
  // Returns the menu's titles, with a bar for a separator. The timer is queued before the event
  // goes out because sendEvent does not come back until the menu closes; the callback runs inside
  // the menu's own event loop, and so it is done before titles is returned.
  const auto openMenu = [&] {
    QStringList titles;
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      for (QAction* action : menu->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("|") : action->text());
        if (action->text() == QStringLiteral("Define")) action->trigger();
      }
      // Triggering an action from code leaves the menu open; without this close the test would
      // hang in sendEvent.
      menu->close();
    });
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.browser()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.browser()->viewport(), &event);
    return titles;
  };
  const QStringList without = openMenu();
  EXPECT_FALSE(without.contains(QStringLiteral("Define"))) << without.join(QStringLiteral(", ")).toStdString();
  QTextCursor selection(view.browser()->document());
  // In alpha beta, newline, gamma, position 6 is the b of beta, the line break takes position 10,
  // and 16 is the end of gamma, so the selection is beta, newline, gamma.
  selection.setPosition(6);
  selection.setPosition(16, QTextCursor::KeepAnchor);
  view.browser()->setTextCursor(selection);
  const QStringList with = openMenu();
  ASSERT_GE(with.size(), 3);
  EXPECT_EQ(with.mid(with.size() - 3), (QStringList{QStringLiteral("|"), QStringLiteral("Define"), QStringLiteral("Speak")}));
  // One entry, so the first menu added nothing. The selection crosses two blocks, and Qt's
  // selectedText marks such a break with U+2029; the host has to get a newline.
  EXPECT_EQ(received, std::vector<std::string>{"beta\ngamma"});
}

}  // namespace
}  // namespace tarnwick::ui
