/*
 * Keeps the row and its background as siblings on the page, so placing and showing have to be done
 * to both.
 */
#include "ui/reader/pane_header.h"

#include <QWidget>

#include "ui/article/article_background.h"
#include "ui/article/article_header_background.h"

namespace tarnwick::ui {

PaneHeader::PaneHeader(QWidget* row, QWidget* page) : row_(row), background_(new ArticleHeaderBackground(page)) {
  row_->setParent(page);
  row_->setAutoFillBackground(false);
}

void PaneHeader::place(const QRect& rowArea) {
  background_->setGeometry(rowArea.adjusted(0, 0, 0, ArticleHeaderBackground::kShadow));
  row_->setGeometry(rowArea);
  // The order sets the stacking: the row, raised last, ends up above its background, and both
  // above the content.
  background_->raise();
  row_->raise();
}

void PaneHeader::setPaper(const ArticlePaper& paper) {
  background_->setPageColor(paper.color);
  background_->setLinen(paper.linen);
}

void PaneHeader::setScrollProgress(double progress) { background_->setScrollProgress(progress); }

void PaneHeader::setVisible(bool visible) {
  background_->setVisible(visible);
  row_->setVisible(visible);
}

}  // namespace tarnwick::ui
