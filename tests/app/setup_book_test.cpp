// The setup wizard's dictionary step in the real application, over a library of Debian
// dictionaries: the step's help text and the pane's own texts are shown whole (nothing overlaps
// them) and the pane's library list shows several rows, in light, dark and right to left.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/setup_host.h"
#include "reader_library.h"
#include "ui/library/library_pane.h"
#include "ui/library/library_pane_view.h"
#include "ui/setup/setup_window.h"

namespace tarnwick::app {
namespace {

class SetupBookTest : public ReaderLibraryTest {
 protected:
  static bool click(QWidget& window, const char* name) {
    QPushButton* button = nullptr;
    if (!waitFor([&] { return (button = window.findChild<QPushButton*>(name)) && button->isVisible(); })) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
  }
};

TEST_F(SetupBookTest, TheDictionaryStepShowsItsHelpWholeAndTheLibraryListWithRoom) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    applyTheme(*delegate, look);
    ASSERT_NE(rootView(*delegate), nullptr);
    delegate->setup().menuAction()->trigger();
    ui::setup::SetupWindow* window = nullptr;
    ASSERT_TRUE(waitFor([&] { return (window = delegate->setup().window()) && window->isVisible(); }));
    window->setReduceMotion(true);
    ASSERT_TRUE(click(*window, "host.setup.start"));
    ASSERT_TRUE(click(*window, "host.setup.continue.language"));
    ASSERT_TRUE(waitFor([&] { return window->settledStep() == setup::SetupStep::wordNet; }));
    ASSERT_TRUE(click(*window, "host.setup.skip-step"));
    ui::LibraryPaneView* pane = nullptr;
    ASSERT_TRUE(waitFor([&] {
      auto* host = window->findChild<ui::LibraryPane*>();
      pane = host ? host->view() : nullptr;
      return window->settledStep() == setup::SetupStep::local && pane && pane->isVisible() &&
             pane->libraryList()->count() > 0;
    }));
    QLabel* help = window->findChild<QLabel*>(QStringLiteral("host.setup.local.help"));
    ASSERT_NE(help, nullptr);
    // The help text has the height its lines need, and the pane starts below it.
    EXPECT_GE(help->height(), help->heightForWidth(help->width()));
    const int helpBottom = help->mapTo(window, QPoint(0, help->height())).y();
    const int paneTop = pane->mapTo(window, QPoint(0, 0)).y();
    EXPECT_LE(helpBottom, paneTop);
    // So have the pane's own wrapped texts (squeezed, they were cut and overlapped).
    for (QLabel* label : pane->findChildren<QLabel*>()) {
      if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    // The library list shows at least three rows at once.
    QListWidget* list = pane->libraryList();
    const int row = list->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    EXPECT_GE(list->viewport()->height(), 3 * row) << "list " << list->viewport()->height() << ", row " << row;
    tarnwick::testing::saveScreenshot(*window, QString("setup-local-library-%1").arg(look.name));
    window->close();
    quit(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
