// The background of the reader's controls panel and of the search pane's header: the base
// colour (the palette's window colour, a 0.16 grey in dark), a top-to-bottom sheen from white to
// black and a half-pixel white line along the top edge. The sheen is stronger in the playful
// icon style:
//
//   palette and icon style   white at the top   black at the bottom   top line
//   dark, either style       0.025              0.035                 0.025
//   light, playful           0.55               0.12                  0.55
//   light, classic           0.28               0.06                  0.55
//
// ControlsBackground is a plain container that paints it behind its children and repaints when
// the icon style changes.
#pragma once

#include <QColor>
#include <QWidget>

class QPainter;
class QPalette;

namespace tarnwick::ui {

struct ControlsBackgroundLook {
  QColor base;
  QColor top;     // the sheen at the top edge
  QColor bottom;  // the sheen at the bottom edge
  QColor line;    // the line along the top edge
};

// Dark: the palette's window colour is darker than mid grey.
ControlsBackgroundLook controlsBackgroundLook(const QPalette& palette, bool playful);
// Paints the look of the shared icon style into `area`.
void paintControlsBackground(QPainter& painter, const QRect& area, const QPalette& palette);

class ControlsBackground final : public QWidget {
  Q_OBJECT

 public:
  explicit ControlsBackground(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tarnwick::ui
