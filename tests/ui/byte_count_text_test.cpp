// A byte size inside a sentence of a right-to-left language reads as the size it is: "5.2 MB",
// never "MB 5.2" (a Latin unit after a number is turned around by the sentence's direction).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <string>
#include <vector>

#include "l10n/panes_l10n.h"
#include "l10n/reader_l10n.h"
#include "qt_test_support.h"
#include "ui/library/pane_texts.h"

namespace tarnwick::ui {
namespace {

TEST(ByteCountText, TheNumberComesBeforeItsUnitInEverySentenceOfEveryDirection) {
  struct Case {
    const char* locale;
    const char* table;  // "reader" or "panes"
    const char* key;
    bool countFirst;  // the size is the second argument, after a count
  };
  const Case cases[] = {
      {"en", "reader", "This article is too large to show (%@).", false},
      {"he", "reader", "This article is too large to show (%@).", false},
      {"fa", "reader", "This article is too large to show (%@).", false},
      {"he", "panes", "%@ orphaned · %@", true},
      {"fa", "panes", "%@ orphaned · %@", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + ": " + c.key);
    const QString size = panes::byteCount(5'200'000, c.locale);
    std::vector<l10n::Argument> arguments{size.toStdString()};
    if (c.countFirst) arguments.insert(arguments.begin(), std::string("3"));
    const std::string rendered = std::string(c.table) == "reader"
                                     ? l10n::ReaderL10n::render(c.key, arguments, std::string(c.locale))
                                     : l10n::PanesL10n::render(c.key, arguments, std::string(c.locale));
    const QString sentence = QString::fromStdString(rendered);
    const qsizetype at = sentence.lastIndexOf(size);
    ASSERT_GE(at, 0) << rendered;
    // The number's first digit and the unit's first letter, in the sentence.
    qsizetype digit = -1;
    qsizetype letter = -1;
    for (qsizetype i = at; i < at + size.size(); ++i) {
      if (digit < 0 && sentence[i].isDigit()) digit = i;
      if (letter < 0 && sentence[i].isLetter()) letter = i;
    }
    ASSERT_GE(digit, 0) << rendered;
    ASSERT_GT(letter, digit) << rendered;
    // The unit's own direction decides which way the size reads (a Latin "MB" left to right, a
    // Persian unit right to left); the number comes first in that direction.
    const bool unitRightToLeft = sentence[letter].script() == QChar::Script_Hebrew ||
                                 sentence[letter].script() == QChar::Script_Arabic;
    const Qt::LayoutDirection direction =
        QLocale(QString::fromLatin1(c.locale)).textDirection() == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    // Where the cursor stands inside each: after the number's first character and after the
    // unit's first letter (the cursor at a change of direction stands on either side).
    ASSERT_LT(letter + 1, at + size.size()) << rendered;
    ASSERT_TRUE(sentence[letter + 1].isLetter()) << rendered;
    const auto x = testing::cursorXs(*testing::laidOutParagraph(sentence, direction, 0, QApplication::font()));
    if (unitRightToLeft) {
      EXPECT_GT(x[digit + 1], x[letter + 1]) << rendered;
    } else {
      EXPECT_LT(x[digit + 1], x[letter + 1]) << rendered;
    }
    // A left-to-right interface keeps the size as the locale writes it.
    if (direction == Qt::LeftToRight) {
      EXPECT_EQ(size, QLocale(QString::fromLatin1(c.locale)).formattedDataSize(5'200'000, 1, QLocale::DataSizeSIFormat));
    }
  }
}

}  // namespace
}  // namespace tarnwick::ui
