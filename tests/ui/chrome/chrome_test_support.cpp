/*
 * Sets the application-wide look, and photographs one widget in three passes that share that
 * global palette.
 */
#include "chrome_test_support.h"

#include <QApplication>
#include <QTest>

#include "app/appearance.h"
#include "qt_test_support.h"
#include "ui/reader/reader_button_style.h"

namespace tarnwick::testing {

void useLook(bool dark) {
  app::useInstalledIconTheme();
  ui::useReaderButtonStyle();
  QApplication::setPalette(dark ? app::darkPalette() : app::lightPalette());
}

void saveLookScreenshots(QWidget& widget, const QString& name, const std::function<void(bool rtl)>& prepare) {
  for (const auto& [suffix, dark, rtl] : {std::tuple{"-light", false, false}, std::tuple{"-dark", true, false},
                                          std::tuple{"-rtl", false, true}}) {
    useLook(dark);
    prepare(rtl);
    // Handling the first round can queue more events, which the second picks up before the
    // picture.
    QCoreApplication::processEvents();  // the posted bindings
    QCoreApplication::processEvents();
    saveScreenshot(widget, name + QString::fromLatin1(suffix));
  }
  useLook(false);
  // The last pass ran prepare(true); without this the widget would stay right-to-left for the
  // caller's later checks.
  prepare(false);
}

}  // namespace tarnwick::testing
