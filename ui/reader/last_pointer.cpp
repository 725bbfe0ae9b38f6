/*
 * Filters the whole application's events and remembers the global position of pointer events over
 * widgets in the anchor's window. The filter returns false on every path, so it holds no event
 * back.
 */
#include "ui/reader/last_pointer.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QSinglePointEvent>

namespace tarnwick::ui {

LastPointer::LastPointer(QWidget* anchor) : QObject(anchor), anchor_(anchor) { qApp->installEventFilter(this); }

LastPointer::~LastPointer() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

QPoint LastPointer::position() const { return last_.value_or(QCursor::pos()); }

bool LastPointer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::HoverMove:
      break;
    default:
      return false;
  }
  if (!watched->isWidgetType() || anchor_ == nullptr) return false;
  if (static_cast<QWidget*>(watched)->window() != anchor_->window()) return false;
  // The cast holds because the switch lets only mouse and hover events through, all of them
  // QSinglePointEvents.
  last_ = static_cast<QSinglePointEvent*>(event)->globalPosition().toPoint();
  return false;
}

}  // namespace tarnwick::ui
