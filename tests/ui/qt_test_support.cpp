#include "qt_test_support.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QTest>

namespace tarnwick::testing {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

QString saveScreenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARNWICK_SCREENSHOT_DIR));
  const QString path = QStringLiteral(TARNWICK_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
  // What the event loop would do before painting: lay out what changed (a text set just now).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  widget.grab().save(path);
  return path;
}

bool coloursNear(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace tarnwick::testing
