// SearchModePicker: the two segments under the search field, "Headword" (the blue book) and
// "Full text" (the purple page and magnifier), bound to the view model's search mode
// ("reader.search-mode"). Each segment shows its symbol and its label while the labels fit the
// width the pane gives it; when the pane is too narrow the labels give way to the symbols alone
// and each segment's title becomes its tooltip. The change slides the symbol to the centre while
// the label fades, over 0.2 s eased with smoothstep, stepped 60 times a second; a change of mind
// in mid-flight continues from where the labels are, without a jump. The first layout, a picker
// not on screen and the application's reduce-motion switch (reduce_motion.h) switch at once.
#pragma once

#include <QFrame>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <optional>

namespace tarnwick::ui {

class ModeSegment;

class SearchModePicker final : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kDurationMs = 200;
  static constexpr int kIconSize = 14;
  static constexpr int kIconLabelGap = 4;
  static constexpr int kSegmentPadding = 8;  // each side of a segment's symbol alone

  explicit SearchModePicker(QWidget* parent = nullptr);
  // 0: headword, 1: full text.
  void setMode(int mode);
  int mode() const;
  void setLabels(const QString& headword, const QString& fullText);
  QToolButton* segment(int index) const;

  // The labels' state: 1 shown, 0 symbols alone; in between while they slide.
  double labelProgress() const { return progress_; }
  // Whether the labels are (or are going to be) shown at the present width.
  bool showsLabels() const { return showsLabels_.value_or(true); }
  bool isAnimating() const { return timer_.isActive(); }
  // The widest segment's natural width (the style's measure of its symbol and label) and the
  // width a segment has at the picker's width `width`; the labels show when the first is not
  // larger (equal fits).
  double contentWidth() const;
  static double segmentWidth(int width) { return std::max((width - 4) / 2.0, 1.0); }

  // The animation's clock in milliseconds (default: a monotonic clock); a test drives the
  // animation by its own progress with a clock of its own.
  void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void modeChosen(int mode);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The fit decision for the present width; animated when it changes on screen.
  void fit();
  void step();
  void applyLabels();
  void retint();

  ModeSegment* segments_[2] = {nullptr, nullptr};
  QString titles_[2];
  std::optional<bool> showsLabels_;  // none until the first layout
  double progress_ = 1.0;
  double from_ = 1.0;
  QTimer timer_;
  std::function<qint64()> clock_;
  qint64 start_ = 0;
};

}  // namespace tarnwick::ui
