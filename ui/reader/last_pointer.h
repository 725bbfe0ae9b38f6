// LastPointer: where on the screen the last pointer event over a window's widgets happened.
// Popovers anchor there rather than at QCursor::pos(), the display server's pointer: on Wayland
// that is unknown outside our own surfaces, and it is not where an event that did not come from
// the pointer (a synthesised one, a touch) happened. UI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace tarnwick::ui {

class LastPointer final : public QObject {
 public:
  // Watches the pointer events of the widgets in `anchor`'s window (whichever window that is when
  // an event comes).
  explicit LastPointer(QWidget* anchor);
  ~LastPointer() override;

  // The global position of the last pointer move, press or release over the window; until one
  // came, QCursor::pos().
  QPoint position() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> anchor_;
  std::optional<QPoint> last_;
};

}  // namespace tarnwick::ui
