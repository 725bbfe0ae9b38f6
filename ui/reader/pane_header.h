// PaneHeader: a header row laid over the top of a pane whose content scrolls under it (the
// article, the history list), on an ArticleHeaderBackground: the page colour while the content
// rests at its top, the translucent look with a hairline and a soft shadow once it has scrolled
// under the row. The row and its background are children of the pane's page, raised above the
// content; the owner places them (place), gives them its paper and feeds the scroll progress. The background takes no
// pointer events; the row does (its text can be selected).
#pragma once

#include <QRect>

class QWidget;

namespace tarnwick::ui {

class ArticleHeaderBackground;
struct ArticlePaper;

class PaneHeader {
 public:
  // Reparents `row` to `page`. Both outlive nothing of each other: the page owns them.
  PaneHeader(QWidget* row, QWidget* page);

  // Puts the row at `rowArea` (page coordinates) and its background under it, reaching a few
  // pixels lower for the shadow; both on top of the page's other children.
  void place(const QRect& rowArea);
  void setPaper(const ArticlePaper& paper);
  void setScrollProgress(double progress);
  void setVisible(bool visible);

  QWidget* row() const { return row_; }
  ArticleHeaderBackground* background() const { return background_; }

 private:
  QWidget* row_;
  ArticleHeaderBackground* background_;
};

}  // namespace tarnwick::ui
