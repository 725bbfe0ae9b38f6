// The setup wizard's dictionary step in the real application, over a library of Debian
// dictionaries: the step's help text and the pane's own texts are shown whole (nothing overlaps
// them) and the pane's library list has room for several rows (the page scrolls to them), at the
// default and the smallest size, in light, dark and right to left, with motion too (the card
// unfolding) and after a file is added; a language change keeps the pane and the review it has
// open.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>

#include "app/setup_host.h"
#include "reader_library.h"
#include "lookup/lookup_view_model.h"
#include "shell/host_l10n.h"
#include "ui/library/add_dictionaries_sheet.h"
#include "ui/library/library_pane.h"
#include "ui/library/library_pane_view.h"
#include "ui/setup/setup_window.h"
#include "installed.h"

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

  // The step's help text has the height its lines need and the pane starts below it; so have
  // the pane's own wrapped texts (squeezed, they were cut and overlapped); the library list
  // has room for at least four rows (it was squeezed to one and a half at the default size).
  static void expectWholeWithRoom(QWidget& window, ui::LibraryPaneView& pane) {
    QLabel* help = window.findChild<QLabel*>(QStringLiteral("host.setup.local.help"));
    ASSERT_NE(help, nullptr);
    EXPECT_GE(help->height(), help->heightForWidth(help->width()));
    const int helpBottom = help->mapTo(&window, QPoint(0, help->height())).y();
    const int paneTop = pane.mapTo(&window, QPoint(0, 0)).y();
    EXPECT_LE(helpBottom, paneTop);
    for (QLabel* label : pane.findChildren<QLabel*>()) {
      if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    QListWidget* list = pane.libraryList();
    const int row = list->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    EXPECT_GE(list->viewport()->height(), 4 * row) << "list " << list->viewport()->height() << ", row " << row;
  }

  // Opens the wizard and goes to the dictionary step (`atWordNet` looks at the step before);
  // the pane's view once it shows the library (or its empty state).
  static ui::LibraryPaneView* openDictionaryStep(AppDelegate& delegate, bool reduceMotion,
                                                 const std::function<void(ui::setup::SetupWindow&)>& atWordNet = {}) {
    delegate.setup().menuAction()->trigger();
    ui::setup::SetupWindow* window = nullptr;
    if (!waitFor([&] { return (window = delegate.setup().window()) && window->isVisible(); })) return nullptr;
    window->setReduceMotion(reduceMotion);
    if (!click(*window, "host.setup.start") || !click(*window, "host.setup.continue.language")) return nullptr;
    if (!waitFor([&] { return window->settledStep() == setup::SetupStep::wordNet; })) return nullptr;
    if (atWordNet) atWordNet(*window);
    if (!click(*window, "host.setup.skip-step")) return nullptr;
    ui::LibraryPaneView* pane = nullptr;
    waitFor([&] {
      auto* host = window->findChild<ui::LibraryPane*>();
      pane = host ? host->view() : nullptr;
      return window->settledStep() == setup::SetupStep::local && pane && pane->isVisible() &&
             (pane->libraryList()->count() > 0 || delegate.reader().lifecycle().isActive());
    });
    return pane;
  }

  static std::size_t loadedCount(const ui::LibraryPaneView& pane) {
    const auto sources = pane.viewModel()->published().loadedSources.get();
    return sources ? sources->size() : 0;
  }
};

TEST_F(SetupBookTest, TheDictionaryStepShowsItsHelpWholeAndTheLibraryListWithRoom) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    auto delegate = start(look.language);
    applyTheme(*delegate, look);
    ASSERT_NE(rootView(*delegate), nullptr);
    ui::LibraryPaneView* pane = openDictionaryStep(*delegate, true);
    ASSERT_NE(pane, nullptr);
    ui::setup::SetupWindow* window = delegate->setup().window();
    ASSERT_EQ(window->size(), QSize(760, 600)) << "the default size";
    expectWholeWithRoom(*window, *pane);
    tarnwick::testing::saveScreenshot(*window, QString("setup-local-library-%1").arg(look.name));
    // The column scrolled down to the list: its rows in view.
    window->findChild<QScrollArea*>()->ensureWidgetVisible(pane->libraryList(), 0, 0);
    tarnwick::testing::saveScreenshot(*window, QString("setup-local-library-list-%1").arg(look.name));
    // At the smallest size the page scrolls; nothing is squeezed.
    window->resize(window->minimumSize());
    ASSERT_TRUE(waitFor([&] { return window->size() == window->minimumSize(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    expectWholeWithRoom(*window, *pane);
    window->close();
    quit(delegate);
  }
}

// With motion, over an empty library: the pane has its room at the default size and keeps it after a file is
// added (the fold kept the content at its first height and squeezed it); a language change
// rebuilds the page around the same pane, whose review stays open and still adds.
TEST_F(SetupBookTest, TheDictionaryStepRestsInPlaceGrowsWithItsPaneAndKeepsItsReview) {
  // Each look adds two dictionaries to a library of its own.
  const std::array<std::array<const char*, 2>, kLooks.size()> added{
      {{"devil", "elements"}, {"jargon", "vera"}, {"foldoc", "elements"}}};
  for (const auto& names : added) {
    for (const char* name : names) {
      if (!fs::exists(fs::path("/usr/share/dictd") / (std::string(name) + ".index"))) TARNWICK_SKIP_OUTSIDE_CI(name << " is missing");
    }
  }
  for (std::size_t i = 0; i < kLooks.size(); ++i) {
    const Look& look = kLooks[i];
    SCOPED_TRACE(look.name);
    const fs::path first = fs::path("/usr/share/dictd") / (std::string(added[i][0]) + ".index");
    const fs::path second = fs::path("/usr/share/dictd") / (std::string(added[i][1]) + ".index");
    auto delegate = startApp(dir_.path() / ("empty-" + std::string(look.name)), false, look.language);
    applyTheme(*delegate, look);
    ui::LibraryPaneView* pane = openDictionaryStep(*delegate, false, [](ui::setup::SetupWindow& window) {
      EXPECT_TRUE(window.lastMotion().scrolls);
    });
    ASSERT_NE(pane, nullptr);
    ui::setup::SetupWindow* window = delegate->setup().window();
    EXPECT_EQ(window->size(), QSize(760, 600)) << "the default size";

    // One file added: the pane grows, the card with it.
    pane->validatePicked({first});
    ASSERT_TRUE(waitFor([&] { return pane->addSheet() && !pane->candidateScan().isScanning() && pane->addSheet()->canAdd(); }));
    pane->addSheet()->add();
    ASSERT_TRUE(waitFor([&] { return loadedCount(*pane) == 1 && pane->libraryList()->count() == 1; }, std::chrono::seconds(120)));
    // Laid out again once the pane has redrawn: the texts whole (the first to fail is named).
    QLabel* help = window->findChild<QLabel*>(QStringLiteral("host.setup.local.help"));
    ASSERT_NE(help, nullptr);
    QString cut;
    EXPECT_TRUE(waitFor([&] {
      QList<QLabel*> labels = pane->findChildren<QLabel*>();
      labels.prepend(help);
      for (QLabel* label : labels) {
        if (!label->isVisible() || !label->wordWrap() || label->text().isEmpty()) continue;
        if (label->height() < label->heightForWidth(label->width())) return (cut = label->text()), false;
      }
      return true;
    })) << "cut: " << cut.toStdString();
    expectWholeWithRoom(*window, *pane);
    tarnwick::testing::saveScreenshot(*window, QString("setup-local-added-%1").arg(look.name));

    // A review open while the language changes: the same pane, the same sheet, still adding.
    pane->validatePicked({second});
    ASSERT_TRUE(waitFor([&] { return pane->addSheet() && !pane->candidateScan().isScanning() && pane->addSheet()->canAdd(); }));
    ui::AddDictionariesSheet* sheet = pane->addSheet();
    const shell::HostLanguage language = delegate->language().selection();
    delegate->language().select(shell::HostLanguage::german);
    const QString skip = QString::fromStdString(shell::HostL10n::renderModule("setup", "Skip this step"));
    EXPECT_TRUE(waitFor([&] {
      auto* button = window->findChild<QPushButton*>("host.setup.skip-step");
      return button && button->isVisible() && button->text() == skip;
    }));
    QApplication::processEvents();
    auto* host = window->findChild<ui::LibraryPane*>();
    ASSERT_NE(host, nullptr);
    ASSERT_EQ(host->view(), pane);
    ASSERT_EQ(pane->addSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(pane->candidateScan().isClosed());
    sheet->add();
    EXPECT_TRUE(waitFor([&] { return loadedCount(*pane) == 2; }, std::chrono::seconds(120)));
    delegate->language().select(language);
    window->close();
    quit(delegate);
  }
}

}  // namespace
}  // namespace tarnwick::app
