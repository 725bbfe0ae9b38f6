// The reader window's buttons over Debian's dictionaries: the icon style chosen in Settings
// reaches the controls bar, the search field and the mode picker at once (playful artwork and
// boxed controls, classic symbols), the ribbon's chips show whole titles where the window has
// the room and the whole title in their tooltip, and the round help button in the menu bar's
// corner opens the help window from its circle only and rings under the pointer. Screenshots
// light, dark and right to left, both styles.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolButton>

#include <set>

#include "app/appearance.h"
#include "app/auxiliary_windows.h"
#include "app/help_button.h"
#include "app/host_texts.h"
#include "files.h"
#include "reader_library.h"
#include "shell/host_branding.h"
#include "ui/chrome/controls_bar.h"
#include "ui/chrome/dictionary_ribbon.h"
#include "ui/focus_ring.h"
#include "ui/foreign_text.h"
#include "ui/reader/icon_style.h"
#include "ui/reader/reader_button_style.h"
#include "ui/settings/settings_window.h"
#include "installed.h"

namespace tarnwick::app {
namespace {

using session::ReaderIconStyle;
using testing::saveScreenshot;
using testing::shownToolTip;

// Clearly coloured hues of a widget's picture, in steps of 30°.
std::set<int> huesOf(QWidget& widget) {
  std::set<int> out;
  const QImage image = widget.grab().toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.hsvSaturation() > 120 && c.value() > 120) out.insert(c.hsvHue() / 30);
    }
  }
  return out;
}

class ReaderChromeIconsTest : public ReaderLibraryTest {
 protected:
  static QToolButton* control(ui::ReaderRootView& view, const char* name) {
    return view.controlsBar()->findChild<QToolButton*>(QString::fromLatin1(name));
  }
  // Chooses a style in the settings window's Appearance tab, as the user does.
  static void chooseInSettings(AppDelegate& delegate, const QString& title) {
    auto* settings = static_cast<ui::SettingsWindow*>(delegate.windows().open("settings"));
    ASSERT_NE(settings, nullptr);
    settings->tabs()->setCurrentIndex(0);
    auto* icons = settings->findChild<QComboBox*>("host.appearance.iconStyle");
    ASSERT_NE(icons, nullptr);
    const int index = icons->findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    icons->setCurrentIndex(index);
    Q_EMIT icons->activated(index);
  }
};

TEST_F(ReaderChromeIconsTest, TheChosenIconStyleReachesTheControlsSearchAndModePickerAtOnce) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  delegate->readerWindow().resize(1200, 700);
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  QToolButton* zoomIn = control(*view, "controls.zoom-in");
  ASSERT_NE(zoomIn, nullptr);

  // Nothing stored: playful, drawn in several colours and boxed 28 px high.
  EXPECT_TRUE(ui::IconStyle::shared().playful());
  ASSERT_TRUE(waitFor([&] { return zoomIn->height() == ui::kControlButtonHeight; }));
  EXPECT_GE(huesOf(*zoomIn).size(), 2u) << "lens blue and an orange handle";
  EXPECT_GE(huesOf(*view->findChild<QToolButton*>("reader.submit-search")).size(), 2u);
  saveScreenshot(*view->controlsBar(), "controls-playful-light");
  saveScreenshot(delegate->readerWindow(), "reader-playful-light");
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(delegate->readerWindow(), "reader-playful-dark");
  saveScreenshot(*view->controlsBar(), "controls-playful-dark");
  delegate->appearance().select(HostTheme::light);

  // Classic, chosen in Settings: stored, one tone, no box.
  chooseInSettings(*delegate, "Classic");
  auto* settings = delegate->windows().window("settings");
  saveScreenshot(*settings, "settings-appearance-icons-light");
  EXPECT_EQ(delegate->appearance().iconStyle(), ReaderIconStyle::classic);
  ASSERT_TRUE(waitFor([&] { return !ui::IconStyle::shared().playful(); }));
  ASSERT_TRUE(waitFor([&] { return zoomIn->height() < ui::kControlButtonHeight; }));
  saveScreenshot(*view->controlsBar(), "controls-classic-light");
  EXPECT_LE(huesOf(*zoomIn).size(), 1u);
  saveScreenshot(delegate->readerWindow(), "reader-classic-light");
  settings->close();
  quit(delegate);

  // The next start keeps the choice; right to left, back to playful.
  delegate = start("he");
  view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(ui::IconStyle::shared().playful());
  chooseInSettings(*delegate, hostText("Playful"));
  ASSERT_TRUE(waitFor([&] { return ui::IconStyle::shared().playful(); }));
  saveScreenshot(*delegate->windows().window("settings"), "settings-appearance-icons-rtl");
  delegate->windows().window("settings")->close();
  submit(*view, "house");
  ASSERT_TRUE(showsResultsFor(*view, "house"));
  saveScreenshot(delegate->readerWindow(), "reader-playful-rtl");
}

TEST_F(ReaderChromeIconsTest, RibbonChipsShareTheRoomSoShortTitlesStayWholeAndCutOnesNameTheirTitle) {
  // The install script's other dictd dictionaries beside the shared library (named, whatever
  // else the machine has): more titles than a 1600 px window can show whole.
  std::vector<std::string> add{DICTPROBE_BINARY, "library", "--data", data_.string(), "add"};
  for (const auto& index : tarnwick::testing::debianDictdIndexes()) {
    const std::string name = index.filename().string();
    if (name != "wn.index" && name != "gcide.index") add.push_back(index.string());
  }
  if (add.size() < 8) TARNWICK_SKIP_OUTSIDE_CI("too few dictd dictionaries installed");
  ASSERT_EQ(tarnwick::testing::runTool(add).exitCode, 0);
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  delegate->readerWindow().resize(1600, 700);
  auto* ribbon = view->controlsBar()->ribbon();
  const auto chips = [&] { return ribbon->chips(); };
  ASSERT_TRUE(waitFor([&] { return ribbon->width() > 1000 && chips().size() + 2 >= add.size(); }));
  ASSERT_FALSE(ribbon->isScrolling());
  const int count = static_cast<int>(chips().size());
  const double share = (ribbon->width() - ui::chrome::DictionaryRibbon::kChipSpacing * (count - 1)) / double(count);
  int whole = 0;
  int cut = 0;
  for (QWidget* chip : chips()) {
    const QString title = chip->accessibleName();
    const int needed = chip->fontMetrics().horizontalAdvance(title) + 2 * ui::chrome::DictionaryRibbon::kHPadding +
                       ui::chrome::DictionaryRibbon::kIconSize + ui::chrome::DictionaryRibbon::kIconTextSpacing;
    const QStringList tip = shownToolTip(chip->toolTip()).split(QLatin1Char('\n'));
    if (chip->width() >= needed) {
      ++whole;
    } else {
      ++cut;
      // No chip is cut below the equal share, and a cut one names its whole title first.
      EXPECT_GE(chip->width(), static_cast<int>(share) - 1) << title.toStdString();
      EXPECT_EQ(tip.value(0), ui::visibleForeignText(title));
    }
    EXPECT_TRUE(tip.join(QLatin1Char(' ')).contains(title)) << title.toStdString();
  }
  EXPECT_GT(whole, 0) << "the short titles (XMLittre, Elements) stay whole";
  EXPECT_GT(cut, 0) << "the test needs titles that do not all fit";
  saveScreenshot(delegate->readerWindow(), "ribbon-many-light");
  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(*view->controlsBar(), "ribbon-many-dark");
  delegate->appearance().select(HostTheme::light);
}

TEST_F(ReaderChromeIconsTest, TheRoundHelpButtonBesideTheStripToggleOpensHelpFromItsCircleAndRingsUnderThePointer) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  ReaderWindow& window = delegate->readerWindow();
  HelpButton* help = window.helpButton();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->objectName(), "host.open-help");
  const QString title = QString::fromStdString(shell::HostBranding::helpTitle());
  EXPECT_EQ(help->toolTip(), title);
  EXPECT_EQ(help->accessibleName(), title);
  // In the menu bar's corner, right of the strip toggle.
  QWidget* corner = window.menuBar()->cornerWidget();
  ASSERT_NE(corner, nullptr);
  EXPECT_TRUE(corner->isAncestorOf(help));
  auto* toggle = corner->findChild<QToolButton*>();
  ASSERT_NE(toggle, nullptr);
  EXPECT_LT(toggle->geometry().right(), help->geometry().left());

  // The ring under the pointer.
  const QImage plain = help->grab().toImage();
  QTest::mouseMove(help, help->rect().center());
  ASSERT_TRUE(waitFor([&] { return help->underMouse(); }));
  help->repaint();
  const QColor ring = help->grab().toImage().pixelColor(help->width() / 2, 1);
  EXPECT_NE(ring, plain.pixelColor(help->width() / 2, 1));
  EXPECT_GT(ring.alpha(), 100);
  saveScreenshot(*corner, "help-button-hovered-light");

  // A click in a corner, outside the circle, does nothing; in the circle it opens the help.
  QSignalSpy clicked(help, &QAbstractButton::clicked);
  QTest::mouseClick(help, Qt::LeftButton, {}, QPoint(1, 0));  // (0, 0) would mean the centre
  EXPECT_EQ(clicked.count(), 0);
  QTest::qWait(0);
  QWidget* helpWindow = delegate->windows().window("tarnwick-help");
  EXPECT_TRUE(helpWindow == nullptr || !helpWindow->isVisible());
  QTest::mouseClick(help, Qt::LeftButton, {}, help->rect().center());
  EXPECT_EQ(clicked.count(), 1);
  ASSERT_TRUE(waitFor([&] {
    QWidget* w = delegate->windows().window("tarnwick-help");
    return w && w->isVisible();
  }));
  delegate->windows().window("tarnwick-help")->close();

  delegate->appearance().select(HostTheme::dark);
  QTest::qWait(0);
  saveScreenshot(*corner, "help-button-dark");
  delegate->appearance().select(HostTheme::light);
}

// The help button reached by the keyboard carries the focus ring around its circle, in light
// and dark; its "?" stays as it was.
TEST_F(ReaderChromeIconsTest, TheHelpButtonShowsTheKeyboardFocus) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  HelpButton* help = delegate->readerWindow().helpButton();
  ASSERT_NE(help, nullptr);
  for (const HostTheme theme : {HostTheme::light, HostTheme::dark}) {
    delegate->appearance().select(theme);
    QTest::qWait(0);
    view->searchField()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return !help->hasFocus(); }));
    const QImage plain = help->grab().toImage();
    help->setFocus(Qt::TabFocusReason);
    help->window()->setAttribute(Qt::WA_KeyboardFocusChange);  // as Tab leaves it
    ASSERT_TRUE(waitFor([&] { return help->hasFocus(); }));
    const QImage focused = help->grab().toImage();
    const QColor ring = ui::focusRingColor(help->palette());
    const QPoint top(help->width() / 2, 1);
    EXPECT_TRUE(testing::coloursNear(focused.pixelColor(top), ring, 40))
        << focused.pixelColor(top).name().toStdString() << " / " << ring.name().toStdString();
    EXPECT_FALSE(testing::coloursNear(plain.pixelColor(top), ring, 40));
    const QRect mark = help->rect().adjusted(7, 6, -7, -6);
    EXPECT_EQ(focused.copy(mark), plain.copy(mark)) << "the question mark";
    saveScreenshot(*help->parentWidget(), theme == HostTheme::dark ? "help-button-focused-dark" : "help-button-focused-light");
  }
  delegate->appearance().select(HostTheme::light);
}

}  // namespace
}  // namespace tarnwick::app
