// The step fold: a card's content unfolds downwards when it comes and folds up when it goes.
// The content keeps its full natural layout; the box occupies `fraction` of its natural height
// (setup/letter_scatter.h: foldHeight), clips what lies below, and its opacity follows the same
// fraction. Fraction 1 is the content as it is. When the content's own height changes (a pane
// gains rows), the fold follows: it lays the content out at its new height and asks for room.
#pragma once

#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tarnwick::ui::setup {

class StepFold : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double fraction READ fraction WRITE setFraction)
 public:
  explicit StepFold(QWidget* content, QWidget* parent = nullptr);
  double fraction() const { return fraction_; }
  void setFraction(double fraction);
  // Runs the fraction from 0 to 1 over `milliseconds` (an ease-out standing in for the spring).
  void unfold(int milliseconds);
  // Runs it from 1 to 0 (the content leaving), then deletes the fold with its content.
  void foldAway(int milliseconds);
  QWidget* content() const { return content_; }
  // Whether an unfold or fold is running; stilled() comes when it has ended (a folded-away fold
  // is hidden by then, its room given back, and is deleted later).
  bool moving() const { return moving_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 Q_SIGNALS:
  void stilled();

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* event) override;

 private:
  int naturalHeight(int width) const;
  void animate(double from, double to, int milliseconds, std::function<void()> atEnd);
  QWidget* content_;
  double fraction_ = 1;
  QGraphicsOpacityEffect* fade_ = nullptr;
  bool moving_ = false;
};

}  // namespace tarnwick::ui::setup
