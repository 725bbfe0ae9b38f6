/*
 * Drives a widget's height and opacity from one number, the fraction. unfold() and foldAway() both
 * go through animate(), whose animation calls setFraction() as its value changes; that call sets
 * the fade and pins the height. Resizes and layout requests lay the content out again without
 * touching the fraction.
 */
#include "ui/setup/step_fold.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QVariantAnimation>

#include <cmath>

#include "setup/letter_scatter.h"

namespace tarnwick::ui::setup {

StepFold::StepFold(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  content_->setParent(this);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Tries the content's own height-for-width, then its layout's; the size hint comes last because it
// ignores `width`.
int StepFold::naturalHeight(int width) const {
  if (content_->hasHeightForWidth()) return content_->heightForWidth(width);
  if (content_->layout() && content_->layout()->hasHeightForWidth()) return content_->layout()->totalHeightForWidth(width);
  return content_->sizeHint().height();
}

int StepFold::heightForWidth(int width) const {
  return int(std::ceil(tarnwick::setup::foldHeight(fraction_, naturalHeight(width))));
}

QSize StepFold::sizeHint() const {
  const QSize natural = content_->sizeHint();
  return {natural.width(), heightForWidth(std::max(width(), natural.width()))};
}

QSize StepFold::minimumSizeHint() const { return {content_->minimumSizeHint().width(), heightForWidth(width())}; }

void StepFold::resizeEvent(QResizeEvent*) {
  // The content always lays itself out at its full natural height; the box clips the rest.
  content_->setGeometry(0, 0, width(), naturalHeight(width()));
}

bool StepFold::event(QEvent* event) {
  // The content asked for another size (its layout changed): it lies at its natural height
  // again and the card makes room (during a fold, setFraction keeps the fixed height).
  if (event->type() == QEvent::LayoutRequest) {
    content_->setGeometry(0, 0, width(), naturalHeight(width()));
    // Equal limits mean that setFraction() has pinned the height, so it is computed anew. After an
    // unfold the limits differ and the parent layout decides.
    if (minimumHeight() == maximumHeight()) setFixedHeight(heightForWidth(width()));
    updateGeometry();
  }
  return QWidget::event(event);
}

void StepFold::setFraction(double fraction) {
  fraction_ = fraction;
  const double opacity = tarnwick::setup::foldOpacity(fraction);
  if (opacity >= 1) {
    // Qt deletes the installed effect here, so `fade_` must be cleared with it; the next fade then
    // makes a new one.
    setGraphicsEffect(nullptr);
    fade_ = nullptr;
  } else {
    if (!fade_) {
      fade_ = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(fade_);
    }
    fade_->setOpacity(opacity);
  }
  setFixedHeight(heightForWidth(width() > 0 ? width() : sizeHint().width()));
  updateGeometry();
}

void StepFold::animate(double from, double to, int milliseconds, std::function<void()> atEnd) {
  // Applied before the start, so the box doesn't show at its old height first.
  setFraction(from);
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(milliseconds);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setFraction(v.toDouble()); });
  connect(animation, &QVariantAnimation::finished, this, [this, atEnd = std::move(atEnd)] {
    // The end step runs before the flag and the signal, so listeners to stilled() find the box
    // already hidden or its height released.
    atEnd();
    moving_ = false;
    Q_EMIT stilled();
  });
  moving_ = true;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void StepFold::foldAway(int milliseconds) {
  animate(1, 0, milliseconds, [this] {
    hide();
    // Deferred, because this runs inside a signal of the animation, which is a child of the fold.
    deleteLater();
  });
}

void StepFold::unfold(int milliseconds) {
  animate(0, 1, milliseconds, [this] {
    // Pins the height once more, so the limits can only be lifted after it.
    setFraction(1);
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  });
}

}  // namespace tarnwick::ui::setup
