/*
 * Lays items out in rows that wrap, like words in a paragraph. heightForWidth() and setGeometry()
 * both go through arrange(), one to measure and the other to place, so the height asked for
 * matches the rows drawn. The layout owns its items and deletes them in its destructor.
 */
#include "ui/library/chip_flow_layout.h"

#include <QLayoutItem>
#include <QRect>
#include <QSize>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace tarnwick::ui {

ChipFlowLayout::ChipFlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

ChipFlowLayout::~ChipFlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void ChipFlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
int ChipFlowLayout::count() const { return static_cast<int>(items_.size()); }
// Gives null for an index out of range, which is how Qt's walks over a layout find the end.
QLayoutItem* ChipFlowLayout::itemAt(int index) const { return items_.value(index); }
QLayoutItem* ChipFlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations ChipFlowLayout::expandingDirections() const { return {}; }
bool ChipFlowLayout::hasHeightForWidth() const { return true; }

int ChipFlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize ChipFlowLayout::minimumSize() const {
  // As narrow as a row may be: the chips wrap, and a chip wider than the row is cut.
  int height = 0;
  for (const QLayoutItem* item : items_) height = std::max(height, item->minimumSize().height());
  const QMargins margins = contentsMargins();
  return {margins.left() + margins.right() + 1, margins.top() + margins.bottom() + height};
}

QSize ChipFlowLayout::sizeHint() const {
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    width += (width > 0 ? gap_ : 0) + item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void ChipFlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int ChipFlowLayout::arrange(const QRect& rect, bool apply) const {
  const QRect area = rect.marginsRemoved(contentsMargins());
  const QWidget* owner = parentWidget();
  const Qt::LayoutDirection direction = owner ? owner->layoutDirection() : Qt::LeftToRight;
  int x = area.x();
  int y = area.y();
  int rowHeight = 0;
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // A chip wider than the row is narrowed to it.
    const int width = std::min(hint.width(), std::max(area.width(), 1));
    // The first test keeps a row from being left empty. With a width of 100 and a gap of 6, a chip
    // of 60 leaves x at 66; a chip of 50 would end at 116, so it wraps.
    if (x > area.x() && x + width > area.x() + area.width()) {  // the next row
      x = area.x();
      y += rowHeight + gap_;
      rowHeight = 0;
    }
    // Positions are worked out from left to right and mirrored here for right-to-left windows.
    if (apply) item->setGeometry(QStyle::visualRect(direction, area, QRect(x, y, width, hint.height())));
    x += width + gap_;
    rowHeight = std::max(rowHeight, hint.height());
  }
  const QMargins margins = contentsMargins();
  return y + rowHeight - rect.y() + margins.bottom();
}

}  // namespace tarnwick::ui
