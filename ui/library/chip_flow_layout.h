// ChipFlowLayout: the group chips of the Library pane, laid out in rows that wrap to the width the
// pane gives them, so every chip is in sight whatever the number of groups or the length of their
// names (a chip wider than the whole row stays one row, cut at its end). Rows start at the start of
// the layout's direction (the right in a right-to-left window). Its height follows its width
// (heightForWidth), so the page around it grows downwards, never sideways.
#pragma once

#include <QLayout>
#include <QList>

class QLayoutItem;

namespace tarnwick::ui {

class ChipFlowLayout final : public QLayout {
 public:
  explicit ChipFlowLayout(QWidget* parent, int spacing);
  ~ChipFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the items out in `rect` (only measures when `apply` is false); the height it takes.
  int arrange(const QRect& rect, bool apply) const;

  QList<QLayoutItem*> items_;
  int gap_;
};

}  // namespace tarnwick::ui
