// The one way foreign text is shown (ui/foreign_text.h): labels plain (elided ones too), tooltips
// and a message box's informative text markup of our own around the escaped text. Each shows the
// text exactly as given, and a text naming a picture (`<img src=FIFO>`) never makes Qt open it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>

#include <algorithm>

#include "fifo_probe.h"
#include "qt_test_support.h"
#include "temp_dir.h"
#include "ui/foreign_text.h"

namespace tarnwick::ui {
namespace {

using testing::shownText;
using testing::showToolTip;

// What every text label of the message box shows, the icon's label left out.
QStringList messageTexts(const QMessageBox& box) {
  QStringList texts;
  for (const QLabel* label : box.findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << shownText(*label);
  }
  return texts;
}

TEST(ForeignText, LabelsTooltipsAndMessagesShowTheTextExactlyAsGiven) {
  const QString texts[] = {
      QStringLiteral("<b>x</b> & y"),
      QStringLiteral("&lt;b&gt; stays as typed, &amp; too"),
      QStringLiteral("Line one\nline  two\n\nafter a blank line"),
      QStringLiteral("  spaces around\tand a tab  "),
      QStringLiteral("\"double\" and 'single' quotes"),
      QStringLiteral("<!DOCTYPE html><p>a page</p>"),
      QStringLiteral("“Wörterbuch” — עברית 中文"),
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    QLabel label(QStringLiteral("<i>earlier</i>"));
    setForeignText(label, text);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(shownText(label), text);
    QWidget parent;
    EXPECT_EQ(shownText(*foreignLabel(text, &parent)), text);

    const QString tip = foreignToolTip(text);
    EXPECT_TRUE(Qt::mightBeRichText(tip)) << "Qt's guess always takes it for our markup";
    QLabel guessed(tip);  // a tooltip's label guesses the format, as Qt's own does
    EXPECT_EQ(shownText(guessed), text);

    QMessageBox box;
    setForeignMessage(box, text, text);
    EXPECT_EQ(messageTexts(box), QStringList({text, text}));
  }
  EXPECT_EQ(foreignToolTip(QString()), QString()) << "no text, no tooltip";
  QMessageBox box;
  setForeignMessage(box, QStringLiteral("<b>Remove?</b>"));
  EXPECT_EQ(messageTexts(box), QStringList({QStringLiteral("<b>Remove?</b>")})) << "no informative text";

  // Elided text stays plain; the tooltip holds all of it.
  QLabel elided;
  const QString path = QStringLiteral("/home/user/<b>Dictionaries</b>/a rather long folder name/Some Dictionary.dsl");
  setElidedForeignText(elided, path, Qt::ElideMiddle, 120);
  EXPECT_EQ(elided.textFormat(), Qt::PlainText);
  EXPECT_TRUE(elided.text().contains(QChar(0x2026))) << elided.text().toStdString();
  QLabel elidedTip(elided.toolTip());
  EXPECT_EQ(shownText(elidedTip), isolated(path));
}

// Inside right-to-left text, an English title unisolated is reordered ("C++" shows as "++C", the
// ellipsis of "The Collab…" moves to its left, as Qt's item views and labels lay it out); between
// isolates it keeps its own order. An elided title is isolated with its ellipsis inside.
TEST(ForeignText, ATitleInOurTextOrElidedStandsBetweenIsolates) {
  const QChar fsi(0x2068);
  const QChar pdi(0x2069);
  EXPECT_EQ(isolated(QStringLiteral("C++")), QString(fsi) + QStringLiteral("C++") + pdi);
  EXPECT_EQ(isolated(QString()), QString());
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QLabel label;
    label.setLayoutDirection(direction);
    const QString title = QStringLiteral("The Collaborative International Dictionary of English (2006)");
    setElidedForeignText(label, title, Qt::ElideRight, 120);
    const QString shown = label.text();
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.front(), fsi) << shown.toStdString();
    EXPECT_EQ(shown.back(), pdi) << shown.toStdString();
    EXPECT_EQ(shown[shown.size() - 2], QChar(0x2026)) << "the ellipsis ends the title, inside its isolate";
    EXPECT_TRUE(title.startsWith(shown.mid(1, shown.size() - 3)));
  }
}

// A title or a name from a file shows in one form wherever it stands: a line feed, a U+202E and
// the other controls as symbols, the whole isolated — a DSL "#NAME" of "title" and U+202E shows
// "title" and a symbol, never "eltit"; the same in UTF-8 for a sentence's argument, and elided.
TEST(ForeignText, ATitleShowsItsControlsAsSymbolsBetweenIsolates) {
  const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), lost(QChar(0xFFFD));
  const struct {
    const char* name;
    QString text;
    QString shown;
  } cases[] = {
      {"plain", QStringLiteral("WordNet"), fsi + QStringLiteral("WordNet") + pdi},
      {"line feed", QStringLiteral("new\nline"), fsi + QStringLiteral("new\u240Aline") + pdi},
      {"tab and DEL", QStringLiteral("a\tb\u007F"), fsi + QStringLiteral("a\u2409b\u2421") + pdi},
      {"right-to-left override", QStringLiteral("title\u202Eeltit"), fsi + QStringLiteral("title") + lost + QStringLiteral("eltit") + pdi},
      {"isolates and marks", QStringLiteral("a\u2066b\u2069c\u200Fd\u2028e"), fsi + "a" + lost + "b" + lost + "c" + lost + "d" + lost + "e" + pdi},
      {"Hebrew stays", QStringLiteral("מילון"), fsi + QStringLiteral("מילון") + pdi},
      {"empty", QString(), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(visibleForeignText(c.text), c.shown);
    EXPECT_EQ(QString::fromStdString(visibleForeignText(c.text.toStdString())), c.shown);
    EXPECT_EQ(foreignNameToolTip(c.text), foreignToolTip(c.shown));
  }
  QLabel label;
  const QString hostile = QStringLiteral("spoof\u202Efdp.exe and a long name that is cut\nhere");
  const QString elided = visibleForeignText(hostile, label.fontMetrics(), Qt::ElideRight, 80);
  EXPECT_TRUE(elided.startsWith(fsi + QStringLiteral("spoof") + lost)) << elided.toStdString();
  EXPECT_TRUE(elided.endsWith(QStringLiteral("\u2026") + pdi)) << elided.toStdString();
  setElidedForeignText(label, hostile, Qt::ElideMiddle, 80);
  EXPECT_FALSE(label.text().contains(QChar(0x202E)) || label.text().contains(QChar('\n'))) << label.text().toStdString();
}

// A fitted label shows its text as every title is shown and cuts it to the width it is given:
// inside our sentence only the foreign part is cut, our words stay whole; its tooltip holds the
// whole text while it is cut, and its own help always.
TEST(ForeignText, AFittedLabelCutsOnlyTheForeignPartOfOurSentence) {
  QWidget window;
  auto* label = new FittedForeignLabel(&window, Qt::ElideMiddle);
  const QString marker = QStringLiteral("\uE000");
  const QString title = QStringLiteral("The \u202ECollaborative International Dictionary of English, the whole of it");
  label->setSentence(QStringLiteral("Duplicate of ") + marker + QStringLiteral(" here"), marker, title);
  label->setHelp(QStringLiteral("Same content"));
  window.show();
  label->resize(label->sizeHint());
  EXPECT_FALSE(label->isCut());
  EXPECT_EQ(label->text(), QStringLiteral("Duplicate of ") + visibleForeignText(title) + QStringLiteral(" here"));
  EXPECT_EQ(testing::shownToolTip(label->toolTip()), QStringLiteral("Same content"));
  label->resize(label->fontMetrics().horizontalAdvance(QStringLiteral("Duplicate of  here")) + 60, label->height());
  EXPECT_TRUE(label->isCut());
  EXPECT_TRUE(label->text().startsWith(QStringLiteral("Duplicate of \u2068The"))) << label->text().toStdString();
  EXPECT_TRUE(label->text().endsWith(QStringLiteral("\u2069 here"))) << label->text().toStdString();
  EXPECT_TRUE(label->text().contains(QChar(0x2026)));
  EXPECT_EQ(testing::shownToolTip(label->toolTip()), label->wholeText() + QStringLiteral("\nSame content"));
  EXPECT_LE(label->minimumSizeHint().width(), 24) << "it gives its width up in a row";
}

TEST(ForeignText, ButtonAndActionTextsShowEveryAmpersandAndTakeNoMnemonic) {
  for (const QString& name : {QStringLiteral("R&D"), QStringLiteral("A && B"), QStringLiteral("&Tail&")}) {
    SCOPED_TRACE(name.toStdString());
    QPushButton button(foreignButtonText(name));
    EXPECT_TRUE(button.shortcut().isEmpty());
    EXPECT_EQ(button.text().replace(QStringLiteral("&&"), QStringLiteral("&")), name);
  }
}

TEST(ForeignText, AShownTooltipIsTheTextExactlyLaidOutLikeAPlainOne) {
  const QString text = QStringLiteral("Mute “WordNet” for this search session\nDrag to reorder");
  QWidget widget;
  widget.resize(80, 30);
  widget.show();
  widget.setToolTip(text);
  QLabel* plain = showToolTip(widget);
  ASSERT_NE(plain, nullptr);
  const QSize plainSize = plain->size();
  widget.setToolTip(foreignToolTip(text));
  QLabel* ours = showToolTip(widget);
  ASSERT_NE(ours, nullptr);
  EXPECT_EQ(shownText(*ours), text);
  EXPECT_EQ(ours->size(), plainSize) << "one line per line, none wrapped";
  QToolTip::hideText();
}

// A tooltip holding a whole long title (300 characters, with spaces or in Hebrew) wraps at a
// readable width inside the screen, every character of it shown; a short one keeps one line.
TEST(ForeignText, ALongTitlesTooltipWrapsAtAReadableWidth) {
  QWidget widget;
  widget.resize(80, 30);
  widget.show();
  const int screen = widget.screen()->availableGeometry().width();
  const QString hebrew = QStringLiteral("מילון עברי אנגלי מקיף עם דוגמאות ");
  const QString english = QStringLiteral("A Comprehensive Dictionary of Words ");
  for (const QString& title : {english.repeated(9), hebrew.repeated(9)}) {
    SCOPED_TRACE(title.left(20).toStdString());
    widget.setToolTip(foreignToolTip(title));
    QLabel* tip = showToolTip(widget);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(shownText(*tip), title);
    const int readable = tip->fontMetrics().averageCharWidth() * 100;
    EXPECT_LE(tip->width(), std::min(readable, screen)) << "wrapped at " << tip->width() << " px";
    EXPECT_GT(tip->height(), 2 * tip->fontMetrics().height()) << "on several lines";
    QToolTip::hideText();
  }
}

TEST(ForeignText, APictureNamedInTheTextIsNeverOpened) {
  tarnwick::testing::TempDir dir;
  tarnwick::testing::FifoProbe probe(dir / "picture.fifo");
  const QString hostile = QStringLiteral("<img src=%1>Evil").arg(QString::fromStdString(probe.path().string()));

  // What the probe sees: Qt's own guess reads the text as markup and opens the picture.
  QLabel guessing(hostile);
  guessing.grab();
  ASSERT_GT(probe.opens(), 0) << "the probe sees a label that opens the FIFO";
  probe.reset();

  QWidget window;
  QLabel* label = foreignLabel(hostile, &window);
  QLabel elided(&window);
  setElidedForeignText(elided, hostile + hostile, Qt::ElideRight, 60);
  window.resize(300, 80);
  window.show();
  window.grab();
  EXPECT_EQ(shownText(*label), hostile);
  QLabel* tip = showToolTip(elided);
  ASSERT_NE(tip, nullptr);
  tip->grab();
  EXPECT_EQ(shownText(*tip), isolated(hostile + hostile));
  QToolTip::hideText();
  QMessageBox box;
  setForeignMessage(box, hostile, hostile);
  box.grab();
  EXPECT_EQ(messageTexts(box), QStringList({hostile, hostile}));
  EXPECT_EQ(probe.opens(), 0);
}

}  // namespace
}  // namespace tarnwick::ui
