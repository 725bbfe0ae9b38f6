// The structured (DSL) views over real and fixture dictionaries under Xvfb: what they show
// (light and dark screenshots), pictures and placeholders, cross-reference clicks reaching the
// pane with the exact word, sounds played from the resource archive, hover, zoom.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QSignalSpy>
#include <QTextImageFormat>
#include <QWheelEvent>

#include <cmath>

#include "article_fixtures.h"
#include "ui/article/structured/structured_paragraph_view.h"
#include "ui/article/structured/structured_text_view.h"
#include "view_harness.h"
#include "installed.h"

namespace tarnwick::ui {
namespace {

using testing::ViewHarness;

// Drives the two structured views the way a reader would: an article goes in through showArticle,
// and the outcome is read from the searched text, the document's formats and the signals. Link
// tests look up a link's character range in the document, click there and wait for the signal.
// Most tests put the same entry through StructuredTextView and StructuredParagraphView and expect
// the same characters and the same link targets from both. Sounds go through the harness's single
// player, so its output probe has to be set before a link is activated.
std::vector<QSizeF> pictureSizes(const QTextDocument& document) {
  std::vector<QSizeF> sizes;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const auto format = it.fragment().charFormat();
      // An image sits in the text as a character with an image format, and that format carries the
      // size set for the page, which need not be the size of the file's picture.
      if (format.isImageFormat()) sizes.emplace_back(format.toImageFormat().width(), format.toImageFormat().height());
    }
  }
  return sizes;
}

// The companions go with the entry so that the view can reach the dictionary's pictures and
// sounds.
ArticleInput inputOf(const library::LoadResult& dictionary, std::shared_ptr<const dict::DictionaryEntry> entry) {
  return ArticleInput{std::move(entry), dictionary.companions, {}};
}

// Shows the fixture's "cat" in `view`, in a window of its own.
void showFixtureCat(ArticleView& view) {
  const auto* fixture = testing::fixtureDsl();
  // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap the call
  // in ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(fixture) << "the fixture dictionary could not be made (zip)";
  testing::showInWindow(view);
  view.showArticle(inputOf(*fixture, testing::firstEntry(*fixture, "cat")));
}

TEST(StructuredViews, WordNetArticleInBothViewsLightAndDark) {
  const auto* wordnet = testing::wordnetDsl();
  if (!wordnet) TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet is not installed");
  const auto entry = testing::firstEntry(*wordnet, "house");
  ASSERT_TRUE(entry);
  ViewHarness harness;
  for (const bool dark : {false, true}) {
    StructuredTextView text(harness.environment());
    StructuredParagraphView paragraphs(harness.environment());
    // The casts give the braced list one element type; without them the two view pointers have no
    // common type to deduce.
    for (ArticleView* view : {static_cast<ArticleView*>(&text), static_cast<ArticleView*>(&paragraphs)}) {
      if (dark) view->setPalette(testing::darkPalette());
      view->setAutoFillBackground(true);
      QSignalSpy painted(view, &ArticleView::painted);
      testing::showInWindow(*view);
      view->showArticle(inputOf(*wordnet, entry));
      ASSERT_TRUE(testing::waitFor([&] { return painted.count() > 0; }));
    }
    // The look is set once both views have painted, so the dark look has to restyle articles that
    // are already on the page.
    ArticleLook look;
    look.dark = dark;
    text.setLook(look);
    paragraphs.setLook(look);
    const QString shown = text.searchedText();
    EXPECT_TRUE(shown.contains(QStringLiteral("house"))) << shown.left(200).toStdString();
    EXPECT_GT(text.browser()->document()->blockCount(), 3);
    EXPECT_EQ(paragraphs.searchedText(), shown) << "the same characters in both layouts";
    const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
    testing::saveScreenshot(text, QStringLiteral("article_text_wordnet_house_") + suffix);
    testing::saveScreenshot(paragraphs, QStringLiteral("article_paragraphs_wordnet_house_") + suffix);
  }
}

TEST(StructuredViews, PicturesFitAndMissingOnesShowThePlaceholder) {
  const auto* fixture = testing::fixtureDsl();
  ASSERT_TRUE(fixture) << "the fixture dictionary could not be made (zip)";
  ASSERT_TRUE(fixture->companions.dslBundle);
  const auto entry = testing::firstEntry(*fixture, "cat");
  ASSERT_TRUE(entry);
  ViewHarness harness;
  StructuredTextView text(harness.environment());
  testing::showInWindow(text);
  text.showArticle(inputOf(*fixture, entry));
  const QString shown = text.searchedText();
  EXPECT_TRUE(shown.contains(QStringLiteral("[image: missing.png — unresolved]")));
  // A picture that claims gigabytes (its data cut off after the header) shows the placeholder.
  EXPECT_TRUE(shown.contains(QStringLiteral("[image: huge.png — unresolved]")));
  // A picture that was found leaves no file name in the text; only the placeholders spell one out.
  EXPECT_FALSE(shown.contains(QStringLiteral("wide.png")));
  // U+FFFC is the character Qt puts in the text for an inline object, so a count of one means that
  // the two placeholders are plain text and only wide.png became a picture.
  EXPECT_EQ(shown.count(QChar(0xFFFC)), 1) << "one picture in the text";
  EXPECT_EQ(pictureSizes(*text.browser()->document()), (std::vector<QSizeF>{{360, 100}}));
  testing::saveScreenshot(text, QStringLiteral("article_text_fixture_cat"));

  StructuredParagraphView paragraphs(harness.environment());
  testing::showInWindow(paragraphs);
  paragraphs.showArticle(inputOf(*fixture, entry));
  EXPECT_EQ(paragraphs.searchedText().count(QChar(0xFFFC)), 1);
  EXPECT_TRUE(paragraphs.searchedText().contains(QStringLiteral("[image: missing.png — unresolved]")));
  testing::saveScreenshot(paragraphs, QStringLiteral("article_paragraphs_fixture_cat"));

  // A new palette (the window turned dark) redraws the text in its colours.
  const auto plainRunColor = [&] {
    // The offset in the searched text is used as a document position. That works because a picture
    // takes one character in both, so the two stay in step.
    const int at = static_cast<int>(text.searchedText().indexOf(QStringLiteral("small")));
    QTextCursor cursor(text.browser()->document());
    // QTextCursor::charFormat describes the character before the cursor, so one step past the
    // start reads the s of small; at the start itself it would read the run before it.
    cursor.setPosition(at + 1);
    return cursor.charFormat().foreground().color();
  };
  EXPECT_EQ(plainRunColor(), text.palette().color(QPalette::Text));
  // Qt delivers the palette change during setPalette, so the new colour can be checked on the next
  // line without waiting.
  text.setPalette(testing::darkPalette());
  EXPECT_EQ(plainRunColor(), testing::darkPalette().color(QPalette::Text));

  // In a right-to-left window the article keeps its own direction.
  StructuredTextView rtl(harness.environment());
  rtl.setLayoutDirection(Qt::RightToLeft);
  testing::showInWindow(rtl);
  rtl.showArticle(inputOf(*fixture, entry));
  // The text must match the left-to-right view character for character; how it is laid out is left
  // to the screenshot.
  EXPECT_EQ(rtl.searchedText(), shown);
  testing::saveScreenshot(rtl, QStringLiteral("article_text_fixture_cat_rtl"));
}

// Every cross-reference word reaches the pane exactly as written (encoded in the link, decoded
// once), with the force-menu flag from Alt.
TEST(StructuredViews, CrossReferenceClicksEmitTheExactWord) {
  const auto* fixture = testing::fixtureDsl();
  ASSERT_TRUE(fixture);
  const auto entry = testing::firstEntry(*fixture, "cat");
  ViewHarness harness;
  StructuredTextView text(harness.environment());
  testing::showInWindow(text);
  text.showArticle(inputOf(*fixture, entry));
  QSignalSpy clicked(&text, &ArticleView::crossReferenceActivated);
  // The words hold characters that mean something in a link, such as the slash in and/or, the
  // space in x y and the pluses in C/C++. If a plus were decoded as a space, C/C++ would arrive as
  // C/C and two spaces.
  for (const auto& word : testing::fixtureReferences()) {
    const auto range = testing::findCrossReference(*text.browser()->document(), word);
    ASSERT_TRUE(range) << word;
    // Cleared for each word, so that a count of 1 and the arguments in clicked[0] belong to this
    // click.
    clicked.clear();
    testing::clickLink(*text.browser(), *range);
    ASSERT_TRUE(testing::waitFor([&] { return clicked.count() == 1; })) << word;
    EXPECT_EQ(clicked[0][0].toString().toStdString(), word);
    EXPECT_FALSE(clicked[0][1].toBool());
  }
  clicked.clear();
  // The word and the kind of click are as in the loop above; only the modifier differs, so the
  // flag can come from nothing else.
  testing::clickLink(*text.browser(), *testing::findCrossReference(*text.browser()->document(), "and/or"),
                     Qt::AltModifier);
  ASSERT_TRUE(testing::waitFor([&] { return clicked.count() == 1; }));
  EXPECT_TRUE(clicked[0][1].toBool());

  // The context menu of a cross-reference offers the forced menu too (Alt+click may be the
  // window manager's).
  clicked.clear();
  // The point is in viewport coordinates; the event below needs it both in that form and mapped to
  // the screen.
  const QPoint at = testing::linkPoint(*text.browser(), *testing::findCrossReference(*text.browser()->document(), "C/C++"));
  QStringList offered;
  // Queued before the event is sent, because the open menu holds up sendEvent. The callback runs
  // from the menu's event loop, picks the action by its title, and closes the menu so that the
  // test can go on.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      offered << action->text();
      if (action->text() == QStringLiteral("Choose Among Dictionaries…")) action->trigger();
    }
    menu->close();
  });
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, text.browser()->viewport()->mapToGlobal(at));
  QApplication::sendEvent(text.browser()->viewport(), &menuEvent);
  // No wait is needed: the action was triggered while sendEvent was still running, so its signal
  // has already been recorded. On failure the message lists the titles that were offered.
  ASSERT_EQ(clicked.count(), 1) << offered.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(clicked[0][0].toString(), QStringLiteral("C/C++"));
  EXPECT_TRUE(clicked[0][1].toBool());

  StructuredParagraphView paragraphs(harness.environment());
  testing::showInWindow(paragraphs);
  paragraphs.showArticle(inputOf(*fixture, entry));
  QSignalSpy paragraphClicks(&paragraphs, &ArticleView::crossReferenceActivated);
  for (const auto& word : testing::fixtureReferences()) {
    testing::clickLink(*paragraphs.browser(), *testing::findCrossReference(*paragraphs.browser()->document(), word));
  }
  // These clicks are sent without waiting in between, so the wait is for all of them together. The
  // 5 is the number of words in fixtureReferences and has to change along with that list.
  ASSERT_TRUE(testing::waitFor([&] { return paragraphClicks.count() == 5; }));
  std::vector<std::string> words;
  for (const auto& call : paragraphClicks) words.push_back(call[0].toString().toStdString());
  // Comparing whole vectors checks the order of the clicks as well as the words.
  EXPECT_EQ(words, testing::fixtureReferences());
}

TEST(StructuredViews, WordNetCrossReferenceClickEmitsItsWord) {
  const auto* wordnet = testing::wordnetDsl();
  if (!wordnet) TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet is not installed");
  const auto entry = testing::firstEntry(*wordnet, "house");
  ViewHarness harness;
  StructuredTextView text(harness.environment());
  testing::showInWindow(text);
  text.showArticle(inputOf(*wordnet, entry));
  // Carries the word out of the predicate below. It stays empty until an href parses as a
  // cross-reference, so the click can be compared with the word which that link holds.
  std::optional<std::string> target;
  const auto range = testing::findLink(*text.browser()->document(), [&](const QString& href) {
    const auto link = article::parseStructuredLink(href.toStdString());
    if (const auto* reference = std::get_if<article::CrossReferenceLink>(&link)) target = reference->word;
    return target.has_value();
  });
  // The article comes from an installed package, so a text without cross-references is skipped,
  // not failed.
  if (!range) GTEST_SKIP() << "no cross-reference in this WordNet article";
  // A real article can be longer than the window, and a click only lands on a link that is in
  // view. The cursor is put at the link's start so that ensureCursorVisible scrolls there,
  // beginning from the top.
  text.browser()->verticalScrollBar()->setValue(0);
  QTextCursor at(text.browser()->document());
  at.setPosition(range->first);
  text.browser()->setTextCursor(at);
  text.browser()->ensureCursorVisible();
  QSignalSpy clicked(&text, &ArticleView::crossReferenceActivated);
  testing::clickLink(*text.browser(), *range);
  ASSERT_TRUE(testing::waitFor([&] { return clicked.count() == 1; }));
  EXPECT_EQ(clicked[0][0].toString().toStdString(), *target);
}

TEST(StructuredViews, SoundLinkPlaysFromTheArchiveToItsEnd) {
  const auto* fixture = testing::fixtureDsl();
  ASSERT_TRUE(fixture);
  const auto entry = testing::firstEntry(*fixture, "cat");
  ViewHarness harness;
  harness.audio.setOutputProbe([] { return true; });  // Xvfb has no sound card (see the player's test)
  StructuredTextView text(harness.environment());
  testing::showInWindow(text);
  text.showArticle(inputOf(*fixture, entry));
  // The whole parsed link is compared, so a link of another kind does not match even if it carries
  // the same name.
  const auto range = testing::findLink(*text.browser()->document(), [](const QString& href) {
    return article::parseStructuredLink(href.toStdString()) == article::StructuredLink(article::SoundLink{"meow.wav"});
  });
  ASSERT_TRUE(range);
  QSignalSpy finished(&harness.audio, &ArticleAudioPlayback::finished);
  QSignalSpy failed(&harness.audio, &ArticleAudioPlayback::failed);
  testing::clickLink(*text.browser(), *range);
  // Either signal ends the wait, so a failed playback shows its message at once instead of running
  // into the timeout.
  ASSERT_TRUE(testing::waitFor([&] { return finished.count() + failed.count() > 0; }));
  EXPECT_EQ(failed.count(), 0) << harness.audio.failureMessage().toStdString();
  EXPECT_EQ(finished.count(), 1);

  // Without an audio output: the message, at once.
  harness.audio.setOutputProbe([] { return false; });
  // This view is given no window: activateLink is called directly instead of through a mouse
  // click, and the player's failure is read as soon as it returns.
  StructuredParagraphView paragraphs(harness.environment());
  paragraphs.showArticle(inputOf(*fixture, entry));
  paragraphs.activateLink(QString::fromStdString(article::soundURL("meow.wav")), Qt::NoModifier);
  EXPECT_EQ(harness.audio.failure(), reader::AudioFailure::outputUnavailable);
  EXPECT_EQ(harness.audio.failureMessage().toStdString(),
            "Audio playback could not start. Check the computer's audio output and try again.");
  // A sound the archive lacks reaches the player as missing data.
  harness.audio.setOutputProbe([] { return true; });
  // The probe answers true again first, so a missing output cannot be the reason for this failure;
  // what is left is the name that the archive does not hold.
  paragraphs.activateLink(QString::fromStdString(article::soundURL("nothing.wav")), Qt::NoModifier);
  EXPECT_EQ(harness.audio.failure(), reader::AudioFailure::missingResource);
}

// A run that is both a cross-reference and a sound is a cross-reference in both views.
TEST(StructuredViews, RunThatIsBothIsACrossReferenceInBothViews) {
  using S = dict::DSLRun::Styles;
  // Built by hand so that one run carries both a reference, and/or, and a sound, meow.wav. Both
  // compete for the same characters, and a click can follow only one of them.
  const auto entry = std::make_shared<const dict::DictionaryEntry>(
      std::vector<std::string>{"both"},
      dict::EntryMarkup::structured({dict::DSLParagraph(0, {dict::DSLRun("both", S{}, "and/or", "meow.wav", {}, {})})}),
      dict::DictionaryFormat::dsl, "Fixture");
  ViewHarness harness;
  StructuredTextView text(harness.environment());
  testing::showInWindow(text);
  text.showArticle(ArticleInput{entry, std::nullopt, {}});
  QSignalSpy textClicks(&text, &ArticleView::crossReferenceActivated);
  testing::clickLink(*text.browser(), *testing::findCrossReference(*text.browser()->document(), "and/or"));
  ASSERT_TRUE(testing::waitFor([&] { return textClicks.count() == 1; }));

  StructuredParagraphView paragraphs(harness.environment());
  testing::showInWindow(paragraphs);
  paragraphs.showArticle(ArticleInput{entry, std::nullopt, {}});
  QSignalSpy paragraphClicks(&paragraphs, &ArticleView::crossReferenceActivated);
  testing::clickLink(*paragraphs.browser(), *testing::findCrossReference(*paragraphs.browser()->document(), "and/or"));
  ASSERT_TRUE(testing::waitFor([&] { return paragraphClicks.count() == 1; }));
  // The signal carries the reference and not the run's visible text, which is both.
  EXPECT_EQ(paragraphClicks[0][0].toString(), QStringLiteral("and/or"));
  EXPECT_FALSE(harness.audio.isPlaying());
}

TEST(StructuredViews, HoverReportsTheWordAndUnderlinesTheLink) {
  ViewHarness harness;
  StructuredTextView text(harness.environment());
  ASSERT_NO_FATAL_FAILURE(showFixtureCat(text));
  QSignalSpy hovered(&text, &ArticleView::crossReferenceHovered);
  const auto range = *testing::findCrossReference(*text.browser()->document(), "x y");
  // The move goes straight to the viewport: with other windows on the same X server, the real
  // pointer's enter and leave events must not interleave with the check.
  const QPoint at = testing::linkPoint(*text.browser(), range);
  QMouseEvent move(QEvent::MouseMove, at, text.browser()->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(text.browser()->viewport(), &move);
  // sendEvent handles the move before it returns, so the count is checked directly; waiting would
  // give stray pointer events time to add to it.
  ASSERT_EQ(hovered.count(), 1);
  EXPECT_EQ(hovered.last()[0].toString(), QStringLiteral("x y"));
  const auto selections = text.browser()->extraSelections();
  // The underline is an extra selection, which Qt draws over the text without changing the
  // document's own formats. There must be exactly one, and it must start where the link starts.
  ASSERT_EQ(selections.size(), 1);
  EXPECT_TRUE(selections[0].format.fontUnderline());
  EXPECT_EQ(selections[0].cursor.selectionStart(), range.first);

  ArticleLook look;
  // No further mouse move is sent, so switching the option off has to remove the underline that is
  // already showing.
  look.underlineLinksOnHover = false;
  text.setLook(look);
  EXPECT_TRUE(text.browser()->extraSelections().isEmpty());
}

TEST(StructuredViews, ZoomIsSanitisedAndCtrlWheelAsksForTheNextStep) {
  ViewHarness harness;
  StructuredTextView text(harness.environment());
  ASSERT_NO_FATAL_FAILURE(showFixtureCat(text));
  // NaN compares false with every bound, so clamping alone would let it through; it has to fall
  // back to 1.
  text.setZoom(std::nan(""));
  EXPECT_DOUBLE_EQ(text.zoom(), 1.0);
  text.setZoom(1.5);
  const auto range = *testing::findCrossReference(*text.browser()->document(), "x y");
  QTextCursor at(text.browser()->document());
  at.setPosition(range.first + 1);
  // 19.5 points is 13 times the zoom of 1.5. The cursor stands one past the link's start so that
  // the format read is the link's own.
  EXPECT_DOUBLE_EQ(at.charFormat().font().pointSizeF(), 19.5);
  // A finite but huge factor is cut to the upper limit of 3.
  text.setZoom(1e308);
  EXPECT_DOUBLE_EQ(text.zoom(), 3.0);
  // Back to 1, so that the step asked for below has a known starting point.
  text.setZoom(1.0);

  QSignalSpy requested(&text, &ArticleView::zoomRequested);
  const QPoint inside(20, 20);
  // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user. With Ctrl
  // held, the view answers with a signal that names the zoom it wants: 1.1 when starting from 1.
  QWheelEvent wheel(inside, text.browser()->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(text.browser()->viewport(), &wheel);
  ASSERT_EQ(requested.count(), 1);
  EXPECT_DOUBLE_EQ(requested[0][0].toDouble(), 1.1);
}

}  // namespace
}  // namespace tarnwick::ui
