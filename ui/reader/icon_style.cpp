/*
 * Holds the style and announces its changes; the value is stored before changed() goes out, so
 * slots and repaints read the new one.
 */
#include "ui/reader/icon_style.h"

#include <QApplication>
#include <QWidget>

namespace tarnwick::ui {

IconStyle& IconStyle::shared() {
  static IconStyle* hub = new IconStyle();  // lives as long as the process
  return *hub;
}

void IconStyle::set(session::ReaderIconStyle style) {
  if (style == style_) return;
  style_ = style;
  Q_EMIT changed();
  for (QWidget* window : QApplication::topLevelWidgets()) window->update();
}

}  // namespace tarnwick::ui
