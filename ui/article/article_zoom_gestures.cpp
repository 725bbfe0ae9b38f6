/*
 * Turns wheel and pinch events on the watched object into zoom requests. The current factor is
 * asked for at each event, so quick steps build on each other once a request is applied.
 */
#include "ui/article/article_zoom_gestures.h"

#include <QNativeGestureEvent>
#include <QWheelEvent>

#include "article/article_zoom.h"

namespace tarnwick::ui {

ArticleZoomGestures::ArticleZoomGestures(QObject* watched, std::function<double()> currentZoom,
                                         std::function<void(double)> request)
    : QObject(watched), currentZoom_(std::move(currentZoom)), request_(std::move(request)) {
  watched->installEventFilter(this);
}

bool ArticleZoomGestures::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier)) return QObject::eventFilter(watched, event);
    // Fine-grained wheels send parts of a notch, so the rest is carried over: three events of 50
    // make 150, which gives one step and leaves 30.
    wheelRemainder_ += wheel->angleDelta().y();
    const int notches = wheelRemainder_ / 120;
    wheelRemainder_ -= notches * 120;
    if (notches != 0) request_(article::wheelZoom(currentZoom_(), notches));
    wheel->accept();
    return true;
  }
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() != Qt::ZoomNativeGesture) return QObject::eventFilter(watched, event);
    // With pinches off the event is still consumed below.
    if (pinchEnabled_) request_(article::magnifyStep(currentZoom_(), gesture->value()));
    gesture->accept();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tarnwick::ui
