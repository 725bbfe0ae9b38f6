#include "ui/window_placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <string>

namespace tarnwick::ui {

void installCloseKeys(QWidget& window) {
  QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
  keys.prepend(QKeySequence(Qt::Key_Escape));
  auto* close = new QShortcut(&window);
  close->setObjectName(QStringLiteral("window.close-keys"));
  close->setKeys(keys);
  close->setContext(Qt::WindowShortcut);
  QObject::connect(close, &QShortcut::activated, &window, [&window] { window.close(); });
}

void keepInsideScreen(QWidget& window) {
  const QRect frame = window.frameGeometry();
  QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = window.screen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // The frame's edges around the window's own area (none known before the first show).
  const QMargins edges(window.geometry().left() - frame.left(), window.geometry().top() - frame.top(),
                       frame.right() - window.geometry().right(), frame.bottom() - window.geometry().bottom());
  const QSize room = area.size().shrunkBy(edges);
  const QSize size = window.size().boundedTo(room).expandedTo(window.minimumSize());
  if (size != window.size()) window.resize(size);
  const QSize outer = size.grownBy(edges);
  const int x = std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
  const int y = std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
  if (x != frame.left() || y != frame.top()) window.move(x, y);  // move() places the frame
}

std::string screenLayout() {
  QStringList screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    screens << QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height()).arg(area.left()).arg(area.top());
  }
  return screens.join(QLatin1Char(',')).toStdString();
}

}  // namespace tarnwick::ui
