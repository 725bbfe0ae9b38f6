#include "ui/setup/setup_motion.h"

#include <QEvent>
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

namespace {

// Where the column's scroll bar puts `card`'s top `inset` below the column's top.
int restingValue(const QScrollArea* area, const QWidget* card, int inset) {
  return card->mapTo(area->widget(), QPoint(0, 0)).y() - inset;
}

// Holds a card at its resting place: whenever the card moves in the column or the column's
// length changes, the scroll bar follows at once (before anything is painted). It lets go when
// the user scrolls (a drag, the wheel, the keys) or something else sets the scroll bar (a
// focused widget scrolled into view).
class CardPin : public QObject {
 public:
  CardPin(QScrollArea* area, QWidget* card, int inset) : QObject(area), area_(area), card_(card), inset_(inset) {
    setObjectName(QStringLiteral("setup.card-pin"));
    QScrollBar* bar = area->verticalScrollBar();
    card->installEventFilter(this);
    connect(bar, &QScrollBar::rangeChanged, this, [this] { hold(); });
    connect(bar, &QScrollBar::actionTriggered, this, [this] { letGo(); });
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      if (!holding_) letGo();
    });
    hold();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == card_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) hold();
    return false;
  }

 private:
  void letGo() {
    area_ = nullptr;  // at once: the layout may change again before the pin is deleted
    deleteLater();
  }

  void hold() {
    if (!area_ || !card_ || !area_->widget()) return;
    holding_ = true;
    area_->verticalScrollBar()->setValue(restingValue(area_, card_, inset_));
    holding_ = false;
  }

  QPointer<QScrollArea> area_;
  QPointer<QWidget> card_;
  int inset_;
  bool holding_ = false;
};

void pin(QScrollArea* area, QWidget* card, int inset) {
  if (card) new CardPin(area, card, inset);
}

void unpin(QScrollArea* area) {
  for (QObject* held : area->findChildren<QObject*>(QStringLiteral("setup.card-pin"), Qt::FindDirectChildrenOnly))
    delete held;
}

}  // namespace

void scrollTo(QScrollArea* area, QWidget* card, int inset, int milliseconds, std::function<void()> done) {
  unpin(area);
  QScrollBar* bar = area->verticalScrollBar();
  const QPointer<QWidget> target(card);
  if (milliseconds <= 0 || !card) {
    pin(area, target, inset);
    if (done) done();
    return;
  }
  const int start = bar->value();
  auto* animation = new QVariantAnimation(area);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setDuration(milliseconds);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(animation, &QVariantAnimation::valueChanged, bar, [area, bar, start, target, inset](const QVariant& value) {
    if (target) bar->setValue(start + qRound((restingValue(area, target, inset) - start) * value.toDouble()));
  });
  QObject::connect(animation, &QVariantAnimation::finished, area, [area, target, inset, done = std::move(done)] {
    pin(area, target, inset);
    if (done) done();
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tarnwick::ui::setup
