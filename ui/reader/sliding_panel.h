// SlidingPanel: the controls panel at the top of the reader window. Collapsing slides it away
// (its height eased to 0 with smoothstep, stepped 60 times a second, reversible in mid-flight
// without a jump); collapsed it takes no height. With reduced motion, or while the panel is not
// on screen (the window being built), the end state is applied at once.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace tarnwick::ui {

class SlidingPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit SlidingPanel(QWidget* parent = nullptr);
  // The panel's content (owned); replaces an earlier one.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  void setCollapsed(bool collapsed, bool reduceMotion = false);
  bool isCollapsed() const { return collapsed_; }
  // 0: fully collapsed … 1: fully open.
  double openness() const { return openness_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void step();
  void apply();
  QWidget* content_ = nullptr;
  bool collapsed_ = false;
  double openness_ = 1.0;
  double from_ = 1.0;
  QTimer timer_;
  QElapsedTimer clock_;
  static constexpr int kDurationMs = 220;
};

}  // namespace tarnwick::ui
