// The link menu's content: the titles with the word in them (as plain text), the rows' lines
// (part of speech, a definition cut to two lines, the dictionary and its symbol, "Current
// dictionary" in the accent colour, another headword last), and the keys (the first option
// focused, Up and Down without wrap-around, Return picks), a run too long for a line cut with "…".
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "chrome_test_support.h"
#include "qt_test_support.h"
#include "ui/chrome/chrome_support.h"
#include "ui/chrome/link_picker_view.h"

namespace tarnwick::ui::chrome {
namespace {

const dict::Uuid kGcideID = dict::Uuid::random();
const dict::Uuid kWordNetID = dict::Uuid::random();

lookup::LinkOption pickerOption(std::string headword, std::string title, std::optional<dict::Uuid> source,
                          std::optional<lookup::LinkEntryPreview> preview = std::nullopt) {
  return lookup::LinkOption{dict::Uuid::random(), 0, std::move(headword), std::move(title), source, std::move(preview)};
}

lookup::LinkDisambiguation meaningsMenu(const std::string& word) {
  lookup::LinkDisambiguation menu;
  menu.kind = lookup::LinkDisambiguation::Meanings{"GCIDE"};
  menu.id = dict::Uuid::random();
  menu.word = word;
  menu.originID = kGcideID;
  const std::string longDefinition =
      "A structure intended or used for habitation or shelter of animals of any kind; but especially, a building or "
      "edifice for the habitation of man; a dwelling place, a body, a household.";
  menu.options = {pickerOption("House", "GCIDE", kGcideID, lookup::LinkEntryPreview{"n.", longDefinition}),
                  pickerOption("House", "GCIDE", kGcideID, lookup::LinkEntryPreview{"v. t.", "To take or put into a house."}),
                  pickerOption("Housing", "GCIDE", kGcideID, lookup::LinkEntryPreview{std::nullopt, ""})};
  return menu;
}

lookup::LinkDisambiguation dictionariesMenu(const std::string& word) {
  lookup::LinkDisambiguation menu;
  menu.kind = lookup::LinkDisambiguation::Dictionaries{};
  menu.id = dict::Uuid::random();
  menu.word = word;
  menu.originID = kGcideID;
  menu.options = {pickerOption("house", "The Collaborative International Dictionary of English", kGcideID),
                  pickerOption("household", "WordNet (r) 3.0 (2006)", kWordNetID), pickerOption("house", "<i>Tagged</i> title", std::nullopt)};
  return menu;
}

QString formatSymbol(const lookup::LinkOption& o) {
  return o.sourceID == kWordNetID ? QStringLiteral("doc.plaintext") : QStringLiteral("doc.text");
}

QColor symbolInk(QWidget* row) {
  auto* icon = row->findChild<QLabel*>(QStringLiteral("link.option.symbol"));
  const QImage image = icon->pixmap().toImage();
  // The darkest or most saturated ink of the drawing.
  QColor best(Qt::transparent);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > best.alpha()) best = c;
    }
  }
  return best;
}

// What a row or title reads, without the isolates around the names from the dictionary.
QString read(const QString& text) { return testing::withoutIsolates(text); }
QStringList read(const QStringList& lines) {
  QStringList bare;
  for (const QString& line : lines) bare << read(line);
  return bare;
}

struct LinkPickerViewTest : ::testing::Test {
  void SetUp() override { testing::useLook(false); }
};

// A run of characters with no break in it, longer than a line of the menu: in the link word of the
// title, a dictionary's title, a headword and a definition, each is cut with "…" where the line
// ends, never clipped at the menu's edge; every line of every label fits its label.
TEST_F(LinkPickerViewTest, ALongRunWithoutABreakIsCutWithAnEllipsis) {
  const std::string run(300, 'W');
  lookup::LinkDisambiguation dictionaries = dictionariesMenu(run);
  dictionaries.options.push_back(pickerOption("house", "Dictionary " + run, kWordNetID));
  lookup::LinkDisambiguation meanings = meaningsMenu("house");
  meanings.options.push_back(pickerOption(run, "GCIDE", kGcideID, lookup::LinkEntryPreview{"n.", "See " + run + "."}));
  meanings.options.push_back(pickerOption(run, "GCIDE", kGcideID));
  for (const auto* menu : {&dictionaries, &meanings}) {
    LinkPickerView view(*menu, "en", formatSymbol, false);
    view.show();
    for (QLabel* label : view.findChildren<QLabel*>()) {
      if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
      SCOPED_TRACE(label->objectName().toStdString());
      const QFontMetrics metrics(label->font());
      for (const QString& line : label->text().split(QLatin1Char('\n'))) {
        EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << read(line).left(40).toStdString();
        if (read(line).contains(QStringLiteral("WWWWWWWWWW"))) {
          EXPECT_TRUE(line.contains(QChar(0x2026))) << "cut with an ellipsis";
        }
      }
    }
  }
}

TEST_F(LinkPickerViewTest, TitlesAndRowsShowTheWordThePreviewAndTheCurrentDictionary) {
  {
    LinkPickerView view(meaningsMenu("<b>house</b>"), "en", formatSymbol, true);
    EXPECT_EQ(view.width(), LinkPickerView::kWidth);
    EXPECT_EQ(read(view.titleText()), QStringLiteral("Choose a meaning of \u201c<b>house</b>\u201d"));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("link.title"))->textFormat(), Qt::PlainText);
    EXPECT_EQ(read(view.findChild<QLabel*>(QStringLiteral("link.subtitle"))->text()), QStringLiteral("GCIDE"));
    ASSERT_EQ(view.optionCount(), 3);
    // A long definition: two lines, the second cut.
    const QStringList first = read(view.rowLines(0));
    ASSERT_EQ(first.size(), 3) << first.join(" | ").toStdString();
    EXPECT_EQ(first[0], QStringLiteral("n."));
    EXPECT_EQ(first[1].count(QLatin1Char('\n')), 1) << first[1].toStdString();
    EXPECT_TRUE(first[1].endsWith(QChar(0x2026))) << first[1].toStdString();
    EXPECT_EQ(first[2], QStringLiteral("House")) << "another word than the link's";
    EXPECT_EQ(read(view.rowLines(1)), (QStringList{"v. t.", "To take or put into a house.", "House"}));
    // Without a definition the headword stands in, once.
    EXPECT_EQ(read(view.rowLines(2)), (QStringList{"Housing"}));
    EXPECT_EQ(view.row(0)->findChild<QLabel*>(QStringLiteral("link.option.symbol")), nullptr) << "meanings: no symbol";
  }
  LinkPickerView view(dictionariesMenu("house"), "en", formatSymbol, true);
  EXPECT_EQ(read(view.titleText()), QStringLiteral("Open \u201chouse\u201d in:"));
  EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("link.subtitle")), nullptr);
  EXPECT_EQ(read(view.rowLines(0)), (QStringList{"The Collaborative International Dictionary of English", "Current dictionary"}));
  EXPECT_EQ(read(view.rowLines(1)), (QStringList{"WordNet (r) 3.0 (2006)", "household"}));
  EXPECT_EQ(read(view.rowLines(2)), (QStringList{"<i>Tagged</i> title"}));
  EXPECT_TRUE(view.rowIsCurrent(0));
  EXPECT_FALSE(view.rowIsCurrent(1));
  EXPECT_FALSE(view.rowIsCurrent(2)) << "no dictionary, never the current one";
  // The current dictionary's symbol in the accent colour, the others in the secondary text colour.
  const QColor accentColour = accent(view.palette());
  const QColor current = symbolInk(view.row(0));
  const QColor other = symbolInk(view.row(1));
  EXPECT_LT(std::abs(current.hue() - accentColour.hue()), 12) << current.name().toStdString();
  EXPECT_LT(other.saturation(), 40) << other.name().toStdString();
  // In another language.
  LinkPickerView german(dictionariesMenu("Haus"), "de", formatSymbol, true);
  EXPECT_EQ(read(german.titleText()), QStringLiteral("\u201eHaus\u201c \u00f6ffnen in:"));
  EXPECT_TRUE(german.rowLines(0).contains(QStringLiteral("Aktuelles W\u00f6rterbuch")));
}

TEST_F(LinkPickerViewTest, TheFirstOptionHasTheFocusArrowsStopAtTheEndsAndReturnPicks) {
  const auto menu = dictionariesMenu("house");
  LinkPickerView view(menu, "en", formatSymbol, true);
  std::vector<dict::Uuid> picked;
  QObject::connect(&view, &LinkPickerView::picked, [&](const dict::Uuid& id) { picked.push_back(id); });
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.activateWindow();
  ASSERT_TRUE(testing::waitFor([&] { return view.hasFocus(); }));
  EXPECT_EQ(view.focusedOption(), 0);
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_EQ(view.focusedOption(), 0);
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Down);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.focusedOption(), 2);
  QTest::keyClick(&view, Qt::Key_Up);
  QTest::keyClick(&view, Qt::Key_Return);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0], menu.options[1].id);
  QTest::mouseClick(view.row(2), Qt::LeftButton, {}, view.row(2)->rect().center());
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[1], menu.options[2].id);
}

}  // namespace
}  // namespace tarnwick::ui::chrome
