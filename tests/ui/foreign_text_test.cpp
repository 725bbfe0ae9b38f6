// The one way foreign text is shown (ui/foreign_text.h): labels plain (elided ones too), tooltips
// and a message box's informative text markup of our own around the escaped text. Each shows the
// text exactly as given, and a text naming a picture (`<img src=FIFO>`) never makes Qt open it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>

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
  EXPECT_EQ(shownText(elidedTip), path);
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
  EXPECT_EQ(shownText(*tip), hostile + hostile);
  QToolTip::hideText();
  QMessageBox box;
  setForeignMessage(box, hostile, hostile);
  box.grab();
  EXPECT_EQ(messageTexts(box), QStringList({hostile, hostile}));
  EXPECT_EQ(probe.opens(), 0);
}

}  // namespace
}  // namespace tarnwick::ui
