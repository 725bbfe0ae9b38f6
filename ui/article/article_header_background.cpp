/*
 * Paints the backdrop of the article header from three values: page colour, linen flag and scroll
 * progress. The setters store a value and schedule a repaint, and paintEvent derives every opacity
 * from the progress.
 */
#include "ui/article/article_header_background.h"

#include <QLinearGradient>
#include <QPainter>

#include "article/article_zoom.h"
#include "ui/article/article_background.h"

namespace tarnwick::ui {

ArticleHeaderBackground::ArticleHeaderBackground(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  page_ = palette().color(QPalette::Base);
}

void ArticleHeaderBackground::setPageColor(const QColor& color) {
  page_ = color;
  update();
}

void ArticleHeaderBackground::setLinen(bool linen) {
  if (linen_ == linen) return;
  linen_ = linen;
  update();
}

void ArticleHeaderBackground::setScrollProgress(double progress) {
  const double t = article::clampedProgress(progress);
  // Compares the clamped value, so scrolling on beyond the end of the range causes no repaints.
  if (t == progress_) return;
  progress_ = t;
  update();
}

void ArticleHeaderBackground::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double t = progress_;
  const QRect area = rect().adjusted(0, 0, 0, -kShadow);
  // The glass, then the page colour over it.
  QColor glass = palette().color(QPalette::Window);
  glass.setAlphaF(0.9 * t);
  p.fillRect(area, glass);
  p.setOpacity(1 - 0.18 * t);
  // The parent's origin in this widget's coordinates: a header 40 pixels down passes y = -40. At
  // full progress the linen is drawn at 0.82 × 0.55, about 0.45.
  paintArticleBackground(p, area, {page_, linen_}, mapFromParent(QPoint(0, 0)));
  p.setOpacity(1);
  if (t <= 0) return;
  QColor hairline = palette().color(QPalette::WindowText);
  hairline.setAlphaF(0.1 * t);
  // bottom() is the last row inside the area, so this covers that row's lower half.
  p.fillRect(QRectF(area.left(), area.bottom() + 0.5, area.width(), 0.5), hairline);
  QLinearGradient shadow(0, area.bottom() + 1, 0, height());
  shadow.setColorAt(0, QColor(0, 0, 0, static_cast<int>(255 * 0.1 * t)));
  shadow.setColorAt(1, QColor(0, 0, 0, 0));
  p.fillRect(QRect(area.left(), area.bottom() + 1, area.width(), kShadow), shadow);
}

}  // namespace tarnwick::ui
