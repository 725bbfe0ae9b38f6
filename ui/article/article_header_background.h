// ArticleHeaderBackground: what lies behind the article header. At scroll progress 0 it is the
// page (its colour, with the linen when the paper has it, tiled from the parent's origin so that
// it joins the page under it); as the article scrolls under the header (progress towards 1, see
// article::headerScrollProgress) the page becomes 82 % opaque over a translucent glass
// fill, with a hairline at the bottom and a soft shadow below it, both at 10 % × progress. Qt
// Widgets have no blur: the glass is a translucent window-colour fill. It takes no pointer
// events.
#pragma once

#include <QColor>
#include <QWidget>

namespace tarnwick::ui {

class ArticleHeaderBackground final : public QWidget {
  Q_OBJECT

 public:
  // How far the shadow reaches below the header, px: the background is this much taller.
  static constexpr int kShadow = 3;

  explicit ArticleHeaderBackground(QWidget* parent = nullptr);
  QColor pageColor() const { return page_; }

  void setPageColor(const QColor& color);
  // Whether the linen lies over the page colour (ArticlePaper::linen).
  void setLinen(bool linen);
  bool linen() const { return linen_; }
  // Clamped to 0…1 (not finite: 0).
  void setScrollProgress(double progress);
  double scrollProgress() const { return progress_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor page_;
  double progress_ = 0;
  bool linen_ = false;
};

}  // namespace tarnwick::ui
