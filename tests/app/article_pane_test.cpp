// The article pane in the reader window over real dictionaries (reader_library.h): the header
// background turning translucent as an article (GCIDE "water", FreeDict English-French "alarm") or
// the history list scrolls under its header, on the article paper; a sound that fails shows its
// message and another entry stops a playing sound (a small DSL dictionary with a sound archive,
// added at test time); the settings reaching the article on show at once; the host's selection
// actions in the article's menu; and GCIDE's five "Hide" entries, collapsed into one result row,
// all shown in that row's article. Screenshots light, dark and right to left.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QWebEngineScript>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "app/appearance.h"
#include "article/structured_link.h"
#include "article_text/wav_fixture.h"
#include "reader_library.h"
#include "settings/user_settings.h"
#include "ui/article/article_header_background.h"
#include "ui/article/html/article_web_page.h"
#include "ui/article/html/html_article_view.h"
#include "ui/article/sound/article_audio_playback.h"
#include "ui/article/sound/audio_failure_label.h"
#include "ui/article/structured/structured_article_view.h"
#include "ui/article/text/article_text_browser.h"
#include "ui/reader/history_pane.h"

namespace tarnwick::app {
namespace {

using settings::UserSettings;
using testing::saveScreenshot;
using testing::waitFor;

class ArticlePaneTest : public ReaderLibraryTest {
 protected:
  // Selects the first result row of the dictionary whose title contains `title` (and whose
  // format is `format`, when given); false if none.
  static bool selectEntryOf(ui::ReaderRootView& view, const std::string& title,
                            std::optional<dict::DictionaryFormat> format = std::nullopt) {
    auto vm = view.viewModel();
    const std::string query = vm->currentQuery().value_or("");
    const auto state = vm->published().searchState.get();
    const auto* results = std::get_if<lookup::SearchShown>(&state);
    for (const auto& group : vm->shownResultGroups()) {
      if (group.rows.empty() || group.title.find(title) == std::string::npos || !results) continue;
      const auto& first = results->results[static_cast<std::size_t>(group.rows.front().index)];
      if (format && first.sourceFormat != *format) continue;
      vm->setSelectedEntryID(lookup::LookupViewModel::deterministicID(query, group.rows.front().index));
      return waitFor([&] {
        const auto& entry = view.articlePane()->shownEntry();
        return entry && entry == vm->published().selectedEntryValue.get() && view.articlePane()->articlePainted();
      });
    }
    return false;
  }

  static QTextBrowser* articleText(ui::ReaderRootView& view) {
    return view.articlePane()->articleView() ? view.articlePane()->articleView()->findChild<QTextBrowser*>() : nullptr;
  }

  // Clicks the first link of the article text whose href satisfies `match`; false if none.
  template <class Match>
  static bool clickLink(QTextBrowser& browser, Match match) {
    for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.charFormat().isAnchor() || !match(fragment.charFormat().anchorHref().toStdString())) continue;
        QTextCursor cursor(browser.document());
        cursor.setPosition(fragment.position() + fragment.length() / 2);
        browser.setTextCursor(cursor);
        browser.ensureCursorVisible();
        QTest::mouseClick(browser.viewport(), Qt::LeftButton, Qt::NoModifier, browser.cursorRect(cursor).center());
        return true;
      }
    }
    return false;
  }

  // A small DSL dictionary "Klangprobe" with a resource archive: "chime" names a 5 s sound the
  // archive holds, "hush" one it lacks.
  fs::path soundDictionary() {
    const fs::path folder = dir_.path() / "klang";
    fs::create_directories(folder);
    const auto wav = tarnwick::testing::silentWav(5.0);
    std::ofstream(folder / "chime.wav", std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
    const auto zipped = tarnwick::testing::runTool(
        {"zip", "-q", "-j", (folder / "klang.dsl.files.zip").string(), (folder / "chime.wav").string()});
    EXPECT_EQ(zipped.exitCode, 0) << zipped.output;
    std::ofstream(folder / "klang.dsl", std::ios::binary)
        << "#NAME \"Klangprobe\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n"
           "chime\n\t[m1]a bell [s]chime.wav[/s]\n"
           "hush\n\t[m1]silence [s]missing.wav[/s]\n";
    return folder / "klang.dsl";
  }
};

// The header over the article: the page colour at rest, its translucent look with a shadow once
// the article has scrolled 20 px under it, back at rest for the next article; the same for an
// HTML page and for the history list, which lies on the article paper.
TEST_F(ArticlePaneTest, HeaderBackgroundTurnsAsTheArticleOrTheHistoryScrollsUnderIt) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ui::ArticlePane& pane = *view->articlePane();
  ReaderWindow& window = delegate->readerWindow();
  // Pixels of the pane near the bar's trailing end (where the article's short lines never reach):
  // inside the bar, and just under it where the shadow falls.
  const auto headerPixels = [&] {
    const QImage drawn = pane.grab().toImage();
    const QRect bar = pane.headerBackground()->geometry().translated(pane.headerBackground()->parentWidget()->mapTo(&pane, QPoint()));
    const int x = bar.right() - 8;
    return std::make_pair(QColor(drawn.pixel(x, bar.top() + 4)), QColor(drawn.pixel(x, pane.headerBar()->geometry().bottom() + 1 + bar.top())));
  };
  submit(*view, "water");
  ASSERT_TRUE(showsResultsFor(*view, "water"));
  for (const bool dark : {false, true}) {
    if (dark) {
      delegate->appearance().select(HostTheme::dark);
      ASSERT_TRUE(waitFor([&] { return pane.backgroundColor() == QColor(0x20, 0x1e, 0x16); }));
    }
    ASSERT_TRUE(selectEntryOf(*view, "Collaborative")) << "GCIDE has \"water\"";
    QTextBrowser* text = articleText(*view);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(pane.headerBar()->isVisible());
    EXPECT_GE(pane.headerBackground()->geometry().bottom(), pane.headerBar()->geometry().bottom())
        << "the background lies under the whole bar";
    EXPECT_DOUBLE_EQ(pane.headerScrollProgress(), 0.0);
    EXPECT_EQ(pane.headerBackground()->pageColor(), pane.backgroundColor());
    const auto [restingBar, restingBelow] = headerPixels();
    EXPECT_EQ(restingBar, pane.backgroundColor()) << "at rest the header is the page";
    EXPECT_EQ(restingBelow, pane.backgroundColor());
    // The text starts below the bar that lies over it.
    EXPECT_GE(text->cursorRect(QTextCursor(text->document())).top(), pane.headerBar()->height() - 4);
    ASSERT_GT(text->verticalScrollBar()->maximum(), 200);
    text->verticalScrollBar()->setValue(10);
    ASSERT_TRUE(waitFor([&] { return pane.headerScrollProgress() == 0.5; }));
    text->verticalScrollBar()->setValue(200);
    ASSERT_TRUE(waitFor([&] { return pane.headerScrollProgress() == 1.0; }));
    const auto [scrolledBar, shadow] = headerPixels();
    EXPECT_NE(scrolledBar, pane.backgroundColor()) << "the translucent look";
    EXPECT_LT(shadow.lightness(), restingBelow.lightness()) << "a shadow under the header";
    saveScreenshot(window, dark ? "article-header-scrolled-dark" : "article-header-scrolled-light");
    // Another article: the header is at rest again.
    ASSERT_TRUE(selectEntryOf(*view, "WordNet"));
    EXPECT_DOUBLE_EQ(pane.headerScrollProgress(), 0.0);
  }
  // At zoom 2 the bar grows with the text, and the text still starts below it.
  ASSERT_TRUE(selectEntryOf(*view, "Collaborative"));
  const int restingHeight = pane.headerBar()->height();
  view->viewModel()->setArticleZoom(2.0);
  ASSERT_TRUE(waitFor([&] { return pane.headerBar()->height() > restingHeight * 3 / 2; }));
  QTextBrowser* zoomed = articleText(*view);
  ASSERT_TRUE(waitFor([&] {
    return zoomed->cursorRect(QTextCursor(zoomed->document())).top() >= pane.headerBar()->height() - 4;
  }));
  saveScreenshot(window, "article-header-zoom2-dark");
  view->viewModel()->setArticleZoom(1.0);
  delegate->appearance().select(HostTheme::light);
  ASSERT_TRUE(waitFor([&] { return pane.backgroundColor() == QColor(0xfe, 0xfd, 0xeb); }));

  // An HTML page reports its scroll through its script.
  if (webArticleDictionaryInstalled()) {
    auto* html = showWebArticle(*view, "alarm");
    ASSERT_NE(html, nullptr);
    ASSERT_TRUE(waitFor([&] { return html->pageLoaded(); }));
    EXPECT_DOUBLE_EQ(pane.headerScrollProgress(), 0.0);
    EXPECT_GT(html->appearance().headerInset, 0) << "the page leaves the bar's room free";
    // The page's padding is the bar at zoom 1 and grows with the page's zoom, as the bar does:
    // in device pixels (the page's zoom is its device pixel ratio) it stays below the bar.
    for (const double zoom : {1.0, 2.0}) {
      view->viewModel()->setArticleZoom(zoom);
      const auto padding = std::make_shared<QVariantList>();  // answers may come after the wait
      ASSERT_TRUE(waitFor([&] {
        html->page()->runJavaScript(
            QStringLiteral("[parseFloat(getComputedStyle(document.body).paddingTop), window.devicePixelRatio]"),
            QWebEngineScript::ApplicationWorld, [padding](const QVariant& value) { *padding = value.toList(); });
        return padding->size() == 2 && std::abs(padding->at(1).toDouble() - zoom) < 0.01 &&
               padding->at(0).toDouble() * zoom >= pane.headerBar()->height() - 4;
      })) << zoom << ": bar " << pane.headerBar()->height();
    }
    saveScreenshot(window, "article-header-html-zoom2-light");
    view->viewModel()->setArticleZoom(1.0);
    html->page()->runJavaScript(QStringLiteral("window.scrollTo(0, 300);"), QWebEngineScript::ApplicationWorld);
    ASSERT_TRUE(waitFor([&] { return pane.headerScrollProgress() == 1.0; }));
    saveScreenshot(window, "article-header-html-scrolled-light");
  }

  // The history list under its header, on the article paper.
  auto vm = view->viewModel();
  for (int i = 0; i < 60; ++i) vm->history().record("query " + std::to_string(i));
  QTest::keyClick(view->searchField(), Qt::Key_Escape);
  ui::HistoryPane* history = view->searchPane()->historyPane();
  ASSERT_TRUE(waitFor([&] { return history->isVisible() && history->queries().size() > 40; }));
  EXPECT_EQ(history->backgroundColor(), pane.backgroundColor());
  const QImage paper = history->grab().toImage();
  EXPECT_EQ(QColor(paper.pixel(paper.width() - 30, paper.height() / 2)), pane.backgroundColor());
  EXPECT_EQ(history->header()->objectName(), "reader.history-header");
  EXPECT_DOUBLE_EQ(history->headerScrollProgress(), 0.0);
  EXPECT_EQ(history->list()->visualItemRect(history->list()->item(1)).top(), history->header()->height())
      << "the first row starts under the header";
  history->list()->verticalScrollBar()->setValue(10);
  ASSERT_TRUE(waitFor([&] { return history->headerScrollProgress() == 0.5; }));
  history->list()->verticalScrollBar()->setValue(100);
  ASSERT_TRUE(waitFor([&] { return history->headerScrollProgress() == 1.0; }));
  saveScreenshot(window, "article-history-scrolled-light");

  // Deleting a record keeps the list where it was scrolled; a new query brings the top back.
  const auto stored = [&](std::size_t i) {
    const auto log = vm->published().historyLog.get();
    return log->size() > i ? (*log)[i].id : std::nullopt;
  };
  ASSERT_TRUE(waitFor([&] { return stored(10).has_value(); }));
  const qsizetype before = history->queries().size();
  vm->history().deleteRecord(*stored(10));
  ASSERT_TRUE(waitFor([&] { return history->queries().size() == before - 1; }));
  EXPECT_EQ(history->list()->verticalScrollBar()->value(), 100);
  vm->history().record("a new query");
  ASSERT_TRUE(waitFor([&] { return history->queries().value(0) == "a new query"; }));
  EXPECT_EQ(history->list()->verticalScrollBar()->value(), 0);
}

// The history rows stand 8 px in from the pane's edge (the leading one: the right in right to
// left), in every look: the first ink of a query's text lies 8 to 11 px from it.
TEST_F(ArticlePaneTest, HistoryRowsStandEightPixelsInFromThePaneEdge) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    applyTheme(*delegate, look);
    auto* view = rootView(*delegate);
    ASSERT_NE(view, nullptr);
    auto vm = view->viewModel();
    vm->history().record("Haus");
    vm->history().record("Wohnung");
    QTest::keyClick(view->searchField(), Qt::Key_Escape);
    ui::HistoryPane* history = view->searchPane()->historyPane();
    ASSERT_TRUE(waitFor([&] { return history->isVisible() && history->queries().value(0) == "Wohnung"; }));
    QListWidget& list = *history->list();
    const bool rtl = look.language.has_value();
    ASSERT_EQ(list.isRightToLeft(), rtl);
    const QImage rows = list.viewport()->grab().toImage();
    const QRect row = list.visualItemRect(list.item(1)).intersected(rows.rect());
    ASSERT_FALSE(row.isEmpty());
    const int y0 = row.top();
    const QColor paper = rows.pixelColor(rtl ? row.left() + 2 : row.right() - 2, row.center().y());
    std::optional<int> first;  // the ink nearest the leading edge, counted from that edge
    for (int x = 0; x < row.width(); ++x) {
      const int column = rtl ? row.right() - x : row.left() + x;
      for (int y = y0; y <= row.bottom(); ++y) {
        if (std::abs(rows.pixelColor(column, y).lightness() - paper.lightness()) > 60) first = x;
      }
      if (first) break;
    }
    ASSERT_TRUE(first) << "the query's text";
    EXPECT_GE(*first, 8);
    EXPECT_LE(*first, 11);
    saveScreenshot(delegate->readerWindow(), QStringLiteral("reader-history-rows-%1").arg(QLatin1String(look.name)));
    quit(delegate);
  }
}

// A sound the dictionary lacks shows its message under the header; the next entry takes it away;
// a playing sound stops when another entry is shown.
TEST_F(ArticlePaneTest, SoundFailureShowsItsMessageAndAnotherEntryStopsTheSound) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  vm->addFiles({soundDictionary()});
  ASSERT_TRUE(waitFor([&] {
    for (const auto& d : *vm->published().loadedSources.get()) {
      if (d.title() == "Klangprobe") return true;
    }
    return false;
  }));
  ui::ArticlePane& pane = *view->articlePane();
  const auto isSound = [](const std::string& href) {
    return std::holds_alternative<article::SoundLink>(article::parseStructuredLink(href));
  };

  submit(*view, "hush");
  ASSERT_TRUE(showsResultsFor(*view, "hush"));
  ASSERT_TRUE(selectEntryOf(*view, "Klangprobe"));
  EXPECT_TRUE(pane.audioFailureLabel()->isHidden());
  QTextBrowser* text = articleText(*view);
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(clickLink(*text, isSound));
  ASSERT_TRUE(waitFor([&] { return pane.audioFailureLabel()->isVisible(); }));
  EXPECT_EQ(pane.audioFailureLabel()->text(),
            "The dictionary's audio file could not be found. Keep its companion resources beside the dictionary.");
  EXPECT_GE(pane.audioFailureLabel()->geometry().top() + pane.audioFailureLabel()->contentsMargins().top(),
            pane.headerBar()->geometry().bottom() - 4)
      << "the message stands under the header bar";
  saveScreenshot(delegate->readerWindow(), "article-sound-failed-light");

  // The next entry: the message goes. Its sound plays (an output claimed: Xvfb has no sound
  // card) until yet another entry is shown.
  submit(*view, "chime");
  ASSERT_TRUE(showsResultsFor(*view, "chime"));
  ASSERT_TRUE(selectEntryOf(*view, "Klangprobe"));
  EXPECT_TRUE(pane.audioFailureLabel()->isHidden());
  QPointer<ui::ArticleAudioPlayback> audio = pane.articleView()->findChild<ui::ArticleAudioPlayback*>();
  ASSERT_NE(audio, nullptr);
  audio->setOutputProbe([] { return true; });
  text = articleText(*view);
  ASSERT_TRUE(clickLink(*text, isSound));
  ASSERT_TRUE(audio->isPlaying()) << audio->failureMessage().toStdString();
  ASSERT_TRUE(selectEntryOf(*view, "WordNet", dict::DictionaryFormat::dsl));  // the same view
  ASSERT_FALSE(audio.isNull());
  EXPECT_FALSE(audio->isPlaying());
  EXPECT_TRUE(pane.audioFailureLabel()->isHidden());
}

// In Hebrew the sound's failure message is interface text: laid out right to left under the
// header (the article below still reads left to right), its last line ending at the right.
TEST_F(ArticlePaneTest, SoundFailureReadsRightToLeftInHebrew) {
  auto delegate = start("he");
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  vm->addFiles({soundDictionary()});
  ASSERT_TRUE(waitFor([&] {
    for (const auto& d : *vm->published().loadedSources.get()) {
      if (d.title() == "Klangprobe") return true;
    }
    return false;
  }));
  ui::ArticlePane& pane = *view->articlePane();
  submit(*view, "hush");
  ASSERT_TRUE(showsResultsFor(*view, "hush"));
  ASSERT_TRUE(selectEntryOf(*view, "Klangprobe"));
  QTextBrowser* text = articleText(*view);
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(clickLink(*text, [](const std::string& href) {
    return std::holds_alternative<article::SoundLink>(article::parseStructuredLink(href));
  }));
  QLabel& message = *pane.audioFailureLabel();
  ASSERT_TRUE(waitFor([&] { return message.isVisible(); }));
  EXPECT_EQ(message.text().toStdString(), "קובץ השמע של המילון לא נמצא. יש לשמור את משאבי הלוואי שלו לצד המילון.");
  EXPECT_EQ(message.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(text->layoutDirection(), Qt::LeftToRight) << "the article";
  // The red ink of the message's last line: it ends at the right margin, and starts well away
  // from the left one (a line laid out left to right starts at the left margin).
  const QImage drawn = message.grab().toImage();
  const auto ink = [&](int x, int y) {
    const QColor c = drawn.pixelColor(x, y);
    return c.red() - c.green() > 60;
  };
  int bottom = -1;
  for (int y = drawn.height() - 1; y >= 0 && bottom < 0; --y) {
    for (int x = 0; x < drawn.width(); ++x) {
      if (ink(x, y)) {
        bottom = y;
        break;
      }
    }
  }
  ASSERT_GE(bottom, 0) << "the message's ink";
  int left = drawn.width();
  int right = -1;
  const int lineHeight = message.fontMetrics().height();
  for (int y = std::max(0, bottom - lineHeight + 2); y <= bottom; ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      if (ink(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  const int margin = message.contentsMargins().right();
  EXPECT_GE(right, drawn.width() - margin - 6) << "the line ends at the right margin";
  EXPECT_GT(left, message.contentsMargins().left() + 30) << "the line does not start at the left margin";
  saveScreenshot(delegate->readerWindow(), "article-sound-failed-rtl");
}

// Each setting that shapes an article, changed while "house" of the WordNet DSL is shown (linen:
// FreeDict's web page of "house", the one renderer that draws it today), reaches the article at
// once.
TEST_F(ArticlePaneTest, SettingsReachTheShownArticleAtOnce) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  const auto store = vm->defaults();
  ui::ArticlePane& pane = *view->articlePane();
  const auto structured = [&] { return qobject_cast<ui::StructuredArticleView*>(pane.articleView()); };
  const auto paperPixel = [&] {
    const QImage drawn = pane.grab().toImage();
    return QColor(drawn.pixel(drawn.width() - 30, drawn.height() - 8));
  };
  struct Case {
    const char* name;
    std::string word;
    dict::DictionaryFormat format;
    bool dark;
    std::function<void(bool on)> write;  // on: the changed value; off: the default again
    std::function<bool(bool on)> shows;
  };
  const std::vector<Case> cases{
      {"dslSelectableText", "house", dict::DictionaryFormat::dsl, false,
       [&](bool on) { UserSettings::dslSelectableText.write(store, !on); },
       [&](bool on) {
         return pane.articleView()->objectName() == (on ? "article.structured-paragraphs" : "article.structured-text") &&
                pane.articlePainted();
       }},
      {"underlineLinksOnHover", "house", dict::DictionaryFormat::dsl, false,
       [&](bool on) { UserSettings::underlineLinksOnHover.write(store, !on); },
       [&](bool on) { return structured() && structured()->browser()->hoverUnderline() == !on; }},
      {"hoverLinkChoices", "house", dict::DictionaryFormat::dsl, false,
       [&](bool on) { UserSettings::hoverLinkChoices.write(store, !on); },
       [&](bool on) { return structured() && structured()->look().hoverLinkChoices == !on; }},
      {"pinchZoom", "house", dict::DictionaryFormat::dsl, false,
       [&](bool on) { UserSettings::pinchZoom.write(store, !on); },
       [&](bool on) { return structured() && structured()->pinchZoomEnabled() == !on; }},
      {"articleBackgroundHex", "house", dict::DictionaryFormat::dsl, false,
       [&](bool on) { UserSettings::articleBackgroundHex.write(store, on ? "D8E8F8" : "FEFDEB"); },
       [&](bool on) {
         const QColor wanted = on ? QColor(0xd8, 0xe8, 0xf8) : QColor(0xfe, 0xfd, 0xeb);
         return pane.backgroundColor() == wanted && pane.headerBackground()->pageColor() == wanted &&
                paperPixel() == wanted;
       }},
      {"articleBackgroundDarkHex", "house", dict::DictionaryFormat::dsl, true,
       [&](bool on) { UserSettings::articleBackgroundDarkHex.write(store, on ? "102030" : "201E16"); },
       [&](bool on) {
         const QColor wanted = on ? QColor(0x10, 0x20, 0x30) : QColor(0x20, 0x1e, 0x16);
         return pane.backgroundColor() == wanted && paperPixel() == wanted && structured() &&
                structured()->look().darkBackgroundHex == (on ? "102030" : "201E16");
       }},
      {"linenBackground", "house", dict::DictionaryFormat::tei, false,
       [&](bool on) { UserSettings::linenBackground.write(store, on); },
       [&](bool on) {
         auto* html = qobject_cast<ui::HtmlArticleView*>(pane.articleView());
         return html && html->appearance().linenBackground == on && html->pageLoaded();
       }},
  };
  for (const Case& c : cases) {
    if (c.format == dict::DictionaryFormat::tei && !webArticleDictionaryInstalled()) continue;
    delegate->appearance().select(c.dark ? HostTheme::dark : HostTheme::light);
    submit(*view, QString::fromStdString(c.word));
    ASSERT_TRUE(showsResultsFor(*view, c.word)) << c.name;
    ASSERT_TRUE(selectEntryOfFormat(*view, c.format)) << c.name;
    const auto shown = pane.shownEntry();
    ASSERT_TRUE(waitFor([&] { return c.shows(false); })) << c.name << " before";
    c.write(true);
    EXPECT_TRUE(waitFor([&] { return c.shows(true); })) << c.name;
    EXPECT_EQ(pane.shownEntry(), shown) << c.name << ": the same article";
    if (std::string(c.name) == "articleBackgroundHex") saveScreenshot(delegate->readerWindow(), "article-settings-background");
    c.write(false);
    EXPECT_TRUE(waitFor([&] { return c.shows(false); })) << c.name << " back";
  }
  delegate->appearance().select(HostTheme::light);
}

// The host's actions for selected text reach the views the pane makes: the structured view's
// menu offers them, and the web view is given them.
TEST_F(ArticlePaneTest, HostSelectionActionsReachTheArticleViews) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  std::vector<std::string> defined;
  delegate->reader().setSelectionActions(
      {{"define", "Define", std::nullopt, [&](const std::string& text) { defined.push_back(text); }}});
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  ASSERT_TRUE(selectEntryOfFormat(*view, dict::DictionaryFormat::dsl));
  QTextBrowser* text = articleText(*view);
  ASSERT_NE(text, nullptr);
  QTextCursor selection(text->document());
  selection.setPosition(std::min(40, text->document()->characterCount() - 1), QTextCursor::KeepAnchor);
  text->setTextCursor(selection);
  const QString selected = selection.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  ASSERT_FALSE(selected.isEmpty());
  QStringList titles;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      titles << action->text();
      if (action->text() == QStringLiteral("Define")) action->trigger();
    }
    menu->close();
  });
  const QPoint at(20, 20);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, text->viewport()->mapToGlobal(at));
  QApplication::sendEvent(text->viewport(), &event);
  EXPECT_TRUE(titles.contains(QStringLiteral("Define"))) << titles.join(", ").toStdString();
  EXPECT_EQ(defined, std::vector<std::string>{selected.toStdString()});

  if (webArticleDictionaryInstalled()) {
    auto* html = showWebArticle(*view, "house");
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(html->interop(), &delegate->reader().lifecycle().interop());
  }
}

// GCIDE has five entries "Hide". With duplicates collapsed (the default) they are one result row,
// and its article shows all five one after the other — "to conceal" among them, which was out of
// reach while the row showed only the first ("to flog").
TEST_F(ArticlePaneTest, CollapsedHomonymsAllShowInTheRowsArticle) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  submit(*view, "Hide");
  ASSERT_TRUE(showsResultsFor(*view, "Hide"));
  std::optional<lookup::ResultGroup> gcide;
  for (const auto& group : view->viewModel()->shownResultGroups()) {
    if (group.title.find("Collaborative") != std::string::npos) gcide = group;
  }
  ASSERT_TRUE(gcide);
  EXPECT_EQ(gcide->rows.size(), 1u) << "one row per headword";
  ReaderWindow& window = delegate->readerWindow();
  for (const bool dark : {false, true}) {
    if (dark) {
      delegate->appearance().select(HostTheme::dark);
      // (the screenshot waits for the window and the article to have their dark colours)
      ASSERT_TRUE(waitFor([&] {
        return window.palette().color(QPalette::Window).lightness() < 128 &&
               view->articlePane()->backgroundColor() == QColor(0x20, 0x1e, 0x16);
      }));
    }
    ASSERT_TRUE(selectEntryOf(*view, "Collaborative"));
    EXPECT_EQ(view->articlePane()->shownCollapsedEntries().size(), 4u);
    QTextBrowser* text = articleText(*view);
    ASSERT_NE(text, nullptr);
    const QString shown = text->toPlainText();
    for (const char* sense : {"To flog", "To conceal", "To lie concealed", "A measure of land", "The skin of an animal"}) {
      EXPECT_TRUE(shown.contains(QString::fromLatin1(sense))) << sense;
    }
    // The rule between two entries shows on the page: in the middle of the first rule's block,
    // half-way across, a pixel row stands apart from the page.
    std::optional<QRectF> rule;
    for (QTextBlock block = text->document()->begin(); block.isValid() && !rule; block = block.next()) {
      if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
        rule = text->document()->documentLayout()->blockBoundingRect(block);
      }
    }
    ASSERT_TRUE(rule) << "a rule between the entries";
    text->verticalScrollBar()->setValue(std::max(0, static_cast<int>(rule->top()) - 120));
    const QImage page = text->viewport()->grab().toImage();
    const int x = page.width() / 2;
    const int top = static_cast<int>(rule->top()) - text->verticalScrollBar()->value();
    const QColor paper = page.pixelColor(x, std::clamp(top - 2, 0, page.height() - 1));
    int contrast = 0;
    for (int y = std::max(0, top); y <= top + static_cast<int>(rule->height()) && y < page.height(); ++y) {
      contrast = std::max(contrast, std::abs(page.pixelColor(x, y).lightness() - paper.lightness()));
    }
    EXPECT_GE(contrast, 30) << (dark ? "dark" : "light") << ": the rule stands out from the page";
    text->verticalScrollBar()->setValue(0);
    saveScreenshot(window, dark ? "article-collapsed-hide-dark" : "article-collapsed-hide-light");
  }
  delegate->appearance().select(HostTheme::light);
}

// Right to left: the panes mirror inside, the article reads left to right under its header bar,
// and the history header leaves the list's scroll bar (on the left) free.
TEST_F(ArticlePaneTest, RightToLeftWindowKeepsTheHeaderOverTheArticle) {
  auto delegate = start("he");
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  submit(*view, "Hide");
  ASSERT_TRUE(showsResultsFor(*view, "Hide"));
  ASSERT_TRUE(selectEntryOf(*view, "Collaborative"));
  ui::ArticlePane& pane = *view->articlePane();
  EXPECT_EQ(pane.headerBar()->geometry().left(), 0);
  QTextBrowser* text = articleText(*view);
  ASSERT_NE(text, nullptr);
  text->verticalScrollBar()->setValue(120);
  ASSERT_TRUE(waitFor([&] { return pane.headerScrollProgress() == 1.0; }));
  saveScreenshot(delegate->readerWindow(), "article-collapsed-hide-rtl");
  QTest::keyClick(view->searchField(), Qt::Key_Escape);
  ui::HistoryPane* history = view->searchPane()->historyPane();
  ASSERT_TRUE(waitFor([&] { return history->isVisible(); }));
  EXPECT_EQ(history->layoutDirection(), Qt::RightToLeft);
  EXPECT_GT(history->header()->geometry().left(), 0);
  saveScreenshot(delegate->readerWindow(), "article-history-rtl");
}

}  // namespace
}  // namespace tarnwick::app
