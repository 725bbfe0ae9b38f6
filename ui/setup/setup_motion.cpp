#include "ui/setup/setup_motion.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

namespace tarnwick::ui::setup {

void fade(QWidget* widget, double from, double to, int milliseconds, QEasingCurve curve, std::function<void()> done) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(from);
  widget->setGraphicsEffect(effect);
  auto* animation = new QVariantAnimation(widget);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setDuration(milliseconds);
  animation->setEasingCurve(curve);
  QObject::connect(animation, &QVariantAnimation::valueChanged, effect,
                   [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
  QObject::connect(animation, &QVariantAnimation::finished, widget, [widget, effect = QPointer(effect), done = std::move(done)] {
    if (effect && widget->graphicsEffect() == effect) widget->setGraphicsEffect(nullptr);  // deletes the effect
    if (done) done();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void scrollTo(QScrollArea* area, std::function<int()> target, int milliseconds, std::function<void()> done) {
  QScrollBar* bar = area->verticalScrollBar();
  if (milliseconds <= 0) {
    bar->setValue(target());
    if (done) done();
    return;
  }
  const int start = bar->value();
  auto* animation = new QVariantAnimation(area);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(milliseconds);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(animation, &QVariantAnimation::valueChanged, bar, [bar, start, target](const QVariant& value) {
    bar->setValue(start + qRound((target() - start) * value.toDouble()));
  });
  QObject::connect(animation, &QVariantAnimation::finished, area, [bar, target, done = std::move(done)] {
    bar->setValue(target());
    if (done) done();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tarnwick::ui::setup
