#include "ui/reader/sliding_panel.h"

#include <algorithm>

namespace tarnwick::ui {

SlidingPanel::SlidingPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("reader.controls-panel");
  clock_ = [started = QElapsedTimer()]() mutable {
    if (!started.isValid()) started.start();
    return started.elapsed();
  };
  timer_.setInterval(1000 / 60);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &SlidingPanel::step);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  apply();
}

void SlidingPanel::setContent(QWidget* content) {
  if (content_ && content_ != content) content_->deleteLater();
  content_ = content;
  if (content_) {
    content_->setParent(this);
    content_->show();
  }
  apply();
}

void SlidingPanel::setCollapsed(bool collapsed, bool reduceMotion) {
  if (collapsed == collapsed_ && !(reduceMotion && timer_.isActive())) return;
  collapsed_ = collapsed;
  // A panel not on screen yet (the window being built) takes its end state before the first
  // paint: sliding it in then would push down the content already shown under it. (A collapsed
  // panel is hidden itself: its place on screen is its parent's.)
  const bool onScreen = parentWidget() ? parentWidget()->isVisible() : isVisible();
  if (reduceMotion || !onScreen || !content_) {
    settle();
    return;
  }
  from_ = openness_;  // a reversal continues from where the panel is
  started_ = clock_();
  timer_.start();
  apply();  // a collapsed panel shows itself for the slide in
}

void SlidingPanel::step() {
  const double t = std::clamp(static_cast<double>(clock_() - started_) / kDurationMs, 0.0, 1.0);
  if (t >= 1.0) {
    settle();
    return;
  }
  const double target = collapsed_ ? 0.0 : 1.0;
  openness_ = from_ + (target - from_) * t * t * (3 - 2 * t);
  apply();
}

void SlidingPanel::settle() {
  timer_.stop();
  openness_ = collapsed_ ? 0.0 : 1.0;
  apply();
}

void SlidingPanel::apply() {
  const int full = content_ ? content_->sizeHint().height() : 0;
  const int height = static_cast<int>(full * openness_ + 0.5);
  setFixedHeight(height);
  if (content_) content_->setGeometry(0, height - full, width(), full);  // slides up under the edge
  setVisible(height > 0 || !collapsed_);
}

void SlidingPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (content_) content_->setGeometry(0, height() - content_->sizeHint().height(), width(), content_->sizeHint().height());
}

}  // namespace tarnwick::ui
