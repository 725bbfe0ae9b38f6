// The link menu in the reader window over real dictionaries: in GCIDE's article "house", a
// click on "Hide" (five GCIDE entries) opens "Choose a meaning of “Hide”" with each meaning's
// preview, the first option focused and picked by Return; Alt+click opens "Open “Hide” in:" with
// a row per dictionary that has it (GCIDE, WordNet, the WordNet DSL), each with its format's
// symbol, GCIDE marked as the current dictionary; Escape closes it. Screenshots light, dark and
// right to left.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTest>

#include <string>

#include "app/appearance.h"
#include "article/structured_link.h"
#include "qt_test_support.h"
#include "reader_library.h"
#include "settings/user_settings.h"
#include "ui/article/article_view.h"
#include "ui/chrome/link_picker_presenter.h"
#include "ui/chrome/link_picker_view.h"
#include "ui/reader/article_pane.h"

namespace tarnwick::app {
namespace {

using testing::saveScreenshot;
using testing::withoutIsolates;

constexpr const char* kGcideTitle = "Collaborative International Dictionary";

class ReaderLinkPickerTest : public ReaderLibraryTest {
 protected:
  // Shows the first entry of "house" from the dictionary whose title has `title` in it.
  static bool showHouseFrom(ui::ReaderRootView& view, const std::string& title) {
    auto vm = view.viewModel();
    for (const auto& group : vm->shownResultGroups()) {
      if (group.rows.empty() || group.title.find(title) == std::string::npos) continue;
      vm->setSelectedEntryID(lookup::LookupViewModel::deterministicID("house", group.rows.front().index));
      return waitFor([&] {
        const auto& entry = view.articlePane()->shownEntry();
        return entry && entry == vm->published().selectedEntryValue.get() && view.articlePane()->articlePainted();
      });
    }
    return false;
  }

  // Clicks the article's cross-reference to `word` with `modifiers`.
  static bool clickLink(ui::ReaderRootView& view, const std::string& word, Qt::KeyboardModifiers modifiers) {
    auto* browser = view.articlePane()->articleView()->findChild<QTextBrowser*>("article.preformatted.text");
    if (!browser) return false;
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const auto link = article::parseStructuredLink(fragment.charFormat().anchorHref().toStdString());
        const auto* reference = std::get_if<article::CrossReferenceLink>(&link);
        if (!reference || reference->word != word) continue;
        QTextCursor cursor(browser->document());
        cursor.setPosition(fragment.position() + fragment.length() / 2);
        browser->setTextCursor(cursor);
        browser->ensureCursorVisible();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, modifiers, browser->cursorRect(cursor).center());
        return true;
      }
    }
    return false;
  }

  static ui::chrome::LinkPickerView* openPicker(ui::ReaderRootView& view) {
    ui::chrome::LinkPickerView* picker = nullptr;
    waitFor([&] {
      QFrame* popover = view.linkPicker()->popover();
      picker = popover && popover->isVisible() ? popover->findChild<ui::chrome::LinkPickerView*>() : nullptr;
      return picker != nullptr;
    });
    return picker;
  }
};

TEST_F(ReaderLinkPickerTest, MeaningsAndDictionariesOfALinkWithTheirPreviewsSymbolsAndKeys) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  auto vm = view->viewModel();
  settings::UserSettings::followFirstLinkMatch.write(vm->defaults(), false);  // several entries: the menu
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  ASSERT_TRUE(showHouseFrom(*view, kGcideTitle));
  const auto gcide = vm->published().selectedEntryValue.get()->sourceID;
  ASSERT_TRUE(gcide);

  // A plain click: the meanings of "Hide" in GCIDE, each with its preview.
  ASSERT_TRUE(clickLink(*view, "Hide", Qt::NoModifier)) << "GCIDE's \"house\" refers to \"Hide\"";
  ui::chrome::LinkPickerView* picker = openPicker(*view);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(withoutIsolates(picker->titleText()).toStdString(), "Choose a meaning of \u201cHide\u201d");
  EXPECT_GE(picker->optionCount(), 2);
  for (int i = 0; i < picker->optionCount(); ++i) {
    const QStringList lines = picker->rowLines(i);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(picker->rowSymbol(i).isEmpty()) << "meanings of one dictionary show no symbol";
    EXPECT_GT(lines.front().size(), 20) << "a definition line: " << lines.front().toStdString();
  }
  EXPECT_TRUE(picker->hasFocus());
  EXPECT_EQ(picker->focusedOption(), 0);
  saveScreenshot(*view->linkPicker()->popover(), "link-picker-meanings-light");
  // Down, Up and Return pick the first option: its entry is shown.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return view->linkPicker()->popover() == nullptr; }));
  ASSERT_TRUE(waitFor([&] {
    const auto entry = vm->published().selectedEntryValue.get();
    return entry && entry->sourceID == gcide && !entry->headwords.empty() && entry->headwords.front() == "Hide";
  }));

  // Alt+click: "Hide" in every dictionary that has it, GCIDE (the link's own) first and marked.
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  ASSERT_TRUE(showHouseFrom(*view, kGcideTitle));
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  ASSERT_TRUE(clickLink(*view, "Hide", Qt::AltModifier));
  picker = openPicker(*view);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(withoutIsolates(picker->titleText()).toStdString(), "Open \u201cHide\u201d in:");
  ASSERT_GE(picker->optionCount(), 3) << "GCIDE, WordNet and the WordNet DSL";
  EXPECT_TRUE(picker->rowIsCurrent(0));
  EXPECT_TRUE(picker->rowLines(0).contains(QStringLiteral("Current dictionary")));
  EXPECT_TRUE(picker->rowLines(0).front().contains(QString::fromLatin1(kGcideTitle)));
  EXPECT_EQ(picker->rowSymbol(0), QStringLiteral("doc.plaintext")) << "dictd";
  QStringList symbols;
  for (int i = 1; i < picker->optionCount(); ++i) {
    EXPECT_FALSE(picker->rowIsCurrent(i));
    symbols << picker->rowSymbol(i);
  }
  EXPECT_TRUE(symbols.contains(QStringLiteral("doc.text"))) << "the WordNet DSL: " << symbols.join(' ').toStdString();
  saveScreenshot(*view->linkPicker()->popover(), "link-picker-dictionaries-dark");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(waitFor([&] { return view->linkPicker()->popover() == nullptr; }));
  EXPECT_FALSE(vm->published().linkDisambiguation.get()) << "Escape dismissed the menu";
  delegate->appearance().select(HostTheme::light);
  quit(delegate);

  // Right to left: the popover's rows mirror.
  delegate = start("he");
  view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  ASSERT_TRUE(showHouseFrom(*view, kGcideTitle));
  ASSERT_TRUE(clickLink(*view, "Hide", Qt::AltModifier));
  picker = openPicker(*view);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(view->linkPicker()->popover()->layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(picker->titleText().contains(QStringLiteral("Hide")));
  saveScreenshot(*view->linkPicker()->popover(), "link-picker-dictionaries-rtl");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
}

}  // namespace
}  // namespace tarnwick::app
