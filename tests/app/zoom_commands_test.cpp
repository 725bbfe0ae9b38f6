// The View menu's zoom commands in the reader window over real Debian dictionaries
// (reader_library.h): they step from the stored zoom itself, so a zoom written outside the range
// by hand (5, 0.2) comes back into it in one step, and Actual Size is disabled exactly at 1.0.
// The controls bar's percentage shows the zoom the article gets.
#include <gtest/gtest.h>

#include <QMenu>
#include <QToolButton>

#include "reader_library.h"
#include "settings/user_settings.h"

namespace tarnwick::app {
namespace {

using settings::UserSettings;
using testing::saveScreenshot;
using testing::waitFor;
using Command = ui::ReaderRootView::Command;

class ZoomCommandsTest : public ReaderLibraryTest {};

TEST_F(ZoomCommandsTest, StepFromTheStoredValueAndActualSizeIsOffAtOne) {
  auto delegate = start();
  auto* view = rootView(*delegate);
  ASSERT_NE(view, nullptr);
  const auto store = view->viewModel()->defaults();
  submit(*view, "water");
  ASSERT_TRUE(showsResultsFor(*view, "water"));
  QMenu* menu = delegate->readerWindow().viewMenu();
  QAction* zoomIn = view->action(Command::zoomIn);
  QAction* zoomOut = view->action(Command::zoomOut);
  QAction* actualSize = view->action(Command::actualSize);
  for (QAction* command : {zoomIn, zoomOut, actualSize}) ASSERT_TRUE(menu->actions().contains(command));
  auto* percent = view->findChild<QToolButton*>("controls.zoom-actual");
  ASSERT_NE(percent, nullptr);
  // The enabled states of Zoom In, Zoom Out and Actual Size, and the percentage shown.
  const auto shows = [&](bool in, bool out, bool actual, const QString& label) {
    return waitFor([&] {
      return zoomIn->isEnabled() == in && zoomOut->isEnabled() == out && actualSize->isEnabled() == actual &&
             percent->text() == label;
    });
  };

  ASSERT_TRUE(shows(true, true, false, "100%")) << "Actual Size is off at 1.0";
  zoomIn->trigger();
  EXPECT_TRUE(shows(true, true, true, "110%"));
  actualSize->trigger();
  EXPECT_EQ(UserSettings::articleZoom.value(store), 1.0);
  EXPECT_TRUE(shows(true, true, false, "100%"));

  // Written by hand above the range: Zoom In is off, Zoom Out lands on 3.0 (not 2.9).
  UserSettings::articleZoom.write(store, 5.0);
  ASSERT_TRUE(shows(false, true, true, "300%"));
  saveScreenshot(delegate->readerWindow(), "zoom-stored-5");
  zoomOut->trigger();
  EXPECT_EQ(UserSettings::articleZoom.value(store), 3.0);
  EXPECT_TRUE(shows(false, true, true, "300%"));

  // Below it: Zoom Out is off, Zoom In lands on 0.5 (not 0.6).
  UserSettings::articleZoom.write(store, 0.2);
  ASSERT_TRUE(shows(true, false, true, "50%"));
  zoomIn->trigger();
  EXPECT_EQ(UserSettings::articleZoom.value(store), 0.5);
  EXPECT_TRUE(shows(true, false, true, "50%"));
  zoomIn->trigger();
  EXPECT_EQ(UserSettings::articleZoom.value(store), 0.6);
  EXPECT_TRUE(shows(true, true, true, "60%"));
}

}  // namespace
}  // namespace tarnwick::app
