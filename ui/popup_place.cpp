#include "ui/popup_place.h"

#include <algorithm>

namespace tarnwick::ui {

QRect popupPlace(const QRect& anchor, int left, QSize size, const QRect& area, int gap) {
  const int width = std::min(size.width(), area.width());
  const int below = anchor.bottom() + 1 + gap;
  const int roomBelow = std::max(0, area.bottom() + 1 - below);
  const int roomAbove = std::max(0, anchor.top() - gap - area.top());
  int height = size.height();
  int y = below;
  if (height > roomBelow) {
    if (height <= roomAbove) {
      y = anchor.top() - gap - height;
    } else if (roomBelow >= roomAbove) {
      height = roomBelow;
    } else {
      height = roomAbove;
      y = area.top();
    }
  }
  // An anchor outside the area (or one leaving no room on either side): inside all the same.
  height = std::clamp(height, std::min(size.height(), area.height() / 4), area.height());
  y = std::clamp(y, area.top(), area.bottom() + 1 - height);
  const int x = std::clamp(left, area.left(), area.right() + 1 - width);
  return QRect(x, y, width, height);
}

}  // namespace tarnwick::ui
