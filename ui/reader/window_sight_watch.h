// WindowSightWatch: whether a top-level window is out of the user's sight — hidden (closed to the
// status item) or minimised — told as it changes. It watches the window's show, hide and state
// events; a window manager that unmaps a window it minimises sends a spontaneous hide too, which
// counts the same.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tarnwick::ui {

class WindowSightWatch final : public QObject {
  Q_OBJECT

 public:
  explicit WindowSightWatch(QObject* parent = nullptr) : QObject(parent) {}

  // Follows `window` (the top-level widget) from now on, instead of the one followed before.
  void watch(QWidget* window);
  bool outOfSight() const { return outOfSight_; }

 Q_SIGNALS:
  void outOfSightChanged(bool outOfSight);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void set(bool outOfSight);

  QPointer<QWidget> window_;
  bool outOfSight_ = false;
};

}  // namespace tarnwick::ui
