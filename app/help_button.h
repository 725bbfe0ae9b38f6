// HelpButton: the reader window's round help button ("host.open-help"), which stands in the menu
// bar's corner beside the dictionary strip toggle (Linux has no title-bar accessories). A "?"
// in a circle, 24 × 22; under the pointer, while enabled, an accent ring over it (the oval inset
// 2 px across and 1 px down: accent at 14 % inside a 1 px accent edge at 65 %). Only a click
// inside that oval presses it, so its corners are not part of it. Tooltip and accessible name:
// the help window's title ("%@ Help" with the application's name), set by the window.
#pragma once

#include <QAbstractButton>

namespace tarnwick::app {

class HelpButton final : public QAbstractButton {
  Q_OBJECT

 public:
  explicit HelpButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {24, 22}; }
  // The oval that takes clicks and carries the hover ring.
  QRectF roundPart() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
};

}  // namespace tarnwick::app
