// Zoom gestures over an article view: Ctrl+wheel (one step per notch) and, where the desktop
// delivers them, touchpad pinches (QNativeGestureEvent, a scale change per event). The filter
// sits on the view's viewport, so the widget's own Ctrl+wheel text zoom never runs; it computes
// the new factor from the current one (finite, 0.5…3.0) and hands it to `request`.
#pragma once

#include <QObject>

#include <functional>

namespace tarnwick::ui {

class ArticleZoomGestures final : public QObject {
 public:
  ArticleZoomGestures(QObject* watched, std::function<double()> currentZoom, std::function<void(double)> request);
  // The setting pinchZoom: off, pinches change nothing (Ctrl+wheel still does).
  void setPinchEnabled(bool on) { pinchEnabled_ = on; }
  bool pinchEnabled() const { return pinchEnabled_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<double()> currentZoom_;
  std::function<void(double)> request_;
  bool pinchEnabled_ = true;
  int wheelRemainder_ = 0;
};

}  // namespace tarnwick::ui
