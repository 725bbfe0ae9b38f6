// Where a popup opens beside what it belongs to (a link under the pointer, a button): below it
// when it fits in the available area there, above it when it fits only there, else on the side
// with more room, shortened to that room (the popup then scrolls). Across, its left edge stands at
// `left`, moved back inside the area as far as needed; it is never wider than the area.
//
//   popupPlace(QRect(pointer, QSize(1, 1)), pointer.x(), QSize(424, 496), screen->availableGeometry(), 8)
//
// `anchor` is what the popup must not cover, `gap` the room left between them. Pure; any thread.
#pragma once

#include <QRect>
#include <QSize>

namespace tarnwick::ui {

QRect popupPlace(const QRect& anchor, int left, QSize size, const QRect& area, int gap);

}  // namespace tarnwick::ui
