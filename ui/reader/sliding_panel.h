// SlidingPanel: the controls panel at the top of the reader window. Collapsing slides it away
// (its height eased to 0 with smoothstep over 0.24 s, stepped 60 times a second, the content
// moving up under the top edge; reversible in mid-flight without a jump: the new slide starts
// from where the panel is); collapsed it takes no height. With reduced motion, or while the panel
// is not on screen (the window being built), the end state is applied at once.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tarnwick::ui {

class SlidingPanel final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDurationMs = 240;

  explicit SlidingPanel(QWidget* parent = nullptr);
  // The panel's content (owned); replaces an earlier one.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  // The same state again costs nothing (a running slide keeps its pace); the other state turns
  // the slide round from the current openness. `reduceMotion` jumps to the end state.
  void setCollapsed(bool collapsed, bool reduceMotion = false);
  bool isCollapsed() const { return collapsed_; }
  bool isSliding() const { return timer_.isActive(); }
  // 0: fully collapsed … 1: fully open.
  double openness() const { return openness_; }
  // The slide's clock in milliseconds (default: a monotonic clock); a test drives the slide by
  // a clock of its own.
  void setClock(std::function<qint64()> clock) { clock_ = std::move(clock); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void step();
  void settle();
  void apply();
  QWidget* content_ = nullptr;
  bool collapsed_ = false;
  double openness_ = 1.0;
  double from_ = 1.0;
  qint64 started_ = 0;
  QTimer timer_;
  std::function<qint64()> clock_;
};

}  // namespace tarnwick::ui
