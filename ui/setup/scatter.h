// The letter scatter in Qt: texts that can break apart glyph by glyph (ScatterText), the blue
// button plate that flies with them (ScatterButton), and the page that runs the effect over its
// content (ScatterPage). The flights are the toolkit-free ones of setup/letter_scatter.h.
//
// ScatterText lays its text out centred and wrapping (QTextLayout) and, whenever its size, text,
// font, palette or device pixel ratio changes, renders every glyph into a small image of its own
// (its ink box plus a pixel, snapped to whole pixels at the display scale, made again at a new
// scale when the window moves to a screen of another device pixel ratio). While the page's
// progress is above 0 it paints nothing itself; the page's overlay draws the images along their
// flights. Nothing is laid out or rasterised during the animation.
#pragma once

#include <QImage>
#include <QPushButton>
#include <QWidget>

#include <vector>

class QVariantAnimation;
class QGraphicsOpacityEffect;

namespace tarnwick::ui::setup {

struct RasterGlyph {
  QImage image;  // the glyph's ink at the device pixel ratio
  QRectF rect;   // where it belongs, in the text widget's coordinates
  int index = 0; // its ordinal in the text; glyphs without ink still count
};

// Renders `text` laid out centred in `width` into one image per inked glyph.
std::vector<RasterGlyph> rasteriseGlyphs(const QString& text, const QFont& font, const QColor& color, qreal width,
                                         qreal scale, Qt::LayoutDirection direction = Qt::LeftToRight);

class ScatterText : public QWidget {
  Q_OBJECT
 public:
  ScatterText(const QString& text, const QFont& font, QPalette::ColorRole role, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  void setMaximumTextWidth(int width);
  // The glyph images at the widget's display scale; made again when the text, its look, its
  // size or the scale (the window moved to another screen) has changed since.
  const std::vector<RasterGlyph>& glyphs() { return glyphsAt(devicePixelRatioF()); }
  const std::vector<RasterGlyph>& glyphsAt(qreal scale);
  void setScattering(bool scattering);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  int hintWidth() const;
  int lineHeight(int width) const;  // the height of the text laid out in `width`

  QString text_;
  QPalette::ColorRole role_;
  int maxTextWidth_ = 0;
  bool scattering_ = false;
  bool dirty_ = true;
  qreal glyphScale_ = 0;  // the scale glyphs_ were made at
  std::vector<RasterGlyph> glyphs_;
};

// A push button whose label is a ScatterText on a blue rounded plate (the plate flies as glyph 777),
// or, without a plate, a plain text button in the accent colour.
class ScatterButton : public QPushButton {
  Q_OBJECT
 public:
  ScatterButton(const QString& text, QWidget* parent = nullptr, bool plate = true);
  bool hasPlate() const { return plate_; }
  void setLabel(const QString& text);
  ScatterText* label() const { return label_; }
  void setScattering(bool scattering);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ScatterText* label_;
  bool plate_;
  bool scattering_ = false;
};

// A page that can break apart: progress 0 is at rest; above 0 every ScatterText inside hides its
// own text and the overlay draws its glyphs along their flights, the page fades as 1 − progress²
// and takes no clicks.
class ScatterPage : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double progress READ progress WRITE setProgress)
 public:
  explicit ScatterPage(QWidget* parent = nullptr);
  double progress() const { return progress_; }
  void setProgress(double progress);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  class Overlay;
  Overlay* overlay_;
  QGraphicsOpacityEffect* fade_;
  double progress_ = 0;
  friend class Overlay;
};

}  // namespace tarnwick::ui::setup
