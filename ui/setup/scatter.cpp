/*
 * Draws the texts and buttons of a page whose letters and button plates fly apart as its progress
 * rises above 0. At rest they paint themselves; ScatterPage::setProgress tells them to stand back,
 * and an overlay on top of the page then draws the same glyphs as images, moved, turned and faded
 * by scatterFlight. Both ways of drawing lay the text out with layOut, so a glyph's resting place
 * is the same in both. The images are cached per text and made again when next asked for after a
 * change of text, size, font, palette, direction or scale.
 */
#include "ui/setup/scatter.h"

#include <QEvent>
#include <QGlyphRun>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>

#include <algorithm>
#include <cmath>

#include "setup/letter_scatter.h"
#include "ui/focus_ring.h"

namespace tarnwick::ui::setup {
namespace {

// Lays `text` out centred and wrapping in `width`; returns the height used.
qreal layOut(QTextLayout& layout, qreal width, Qt::LayoutDirection direction) {
  QTextOption option(Qt::AlignHCenter);
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return y;
}

}  // namespace

// Makes one transparent image per glyph with ink, at `scale` device pixels per unit. Empty text,
// or a width or scale of 0 or less, gives no glyphs; paintEvent then draws the text itself even
// while scattering.
std::vector<RasterGlyph> rasteriseGlyphs(const QString& text, const QFont& font, const QColor& color, qreal width,
                                         qreal scale, Qt::LayoutDirection direction) {
  std::vector<RasterGlyph> out;
  if (text.isEmpty() || width <= 0 || scale <= 0) return out;
  QTextLayout layout(text, font);
  layOut(layout, width, direction);
  int index = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont raw = run.rawFont();
    const auto ids = run.glyphIndexes();
    const auto positions = run.positions();
    // The index runs on across the runs, and a glyph skipped below still uses up its number: if
    // glyph 1 has no ink, its neighbours stay 0 and 2.
    for (int i = 0; i < ids.size(); ++i, ++index) {
      QRectF ink = raw.boundingRect(ids[i]);
      if (ink.width() <= 0 || ink.height() <= 0) continue;
      // One device pixel of room for antialiased edges; the box is then widened to whole device
      // pixels. At scale 2, ink from 0.3 to 5.1 becomes -0.2 to 5.6, then -0.5 to 6: 13 pixels.
      ink.adjust(-1 / scale, -1 / scale, 1 / scale, 1 / scale);
      const QRectF box(QPointF(std::floor(ink.left() * scale) / scale, std::floor(ink.top() * scale) / scale),
                       QPointF(std::ceil(ink.right() * scale) / scale, std::ceil(ink.bottom() * scale) / scale));
      const QSize pixels(qRound(box.width() * scale), qRound(box.height() * scale));
      QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
      if (image.isNull()) continue;
      image.fill(Qt::transparent);
      // Set before the painter opens, so the path is filled in layout units yet comes out at
      // device resolution.
      image.setDevicePixelRatio(scale);
      {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path = raw.pathForGlyph(ids[i]);
        path.translate(-box.topLeft());
        painter.fillPath(path, color);
      }
      // Glyph positions are on the baseline, y downwards, in the layout's coordinates.
      out.push_back(RasterGlyph{image, box.translated(positions[i]), index});
    }
  }
  return out;
}

ScatterText::ScatterText(const QString& text, const QFont& font, QPalette::ColorRole role, QWidget* parent)
    : QWidget(parent), text_(text), role_(role) {
  setFont(font);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  // Lets clicks on a button's label reach the button beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScatterText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  dirty_ = true;
  updateGeometry();
  update();
}

// A width of 0 or less means no cap.
void ScatterText::setMaximumTextWidth(int width) {
  maxTextWidth_ = width;
  updateGeometry();
}

int ScatterText::hintWidth() const {
  // Measured by the layout that draws the text (font metrics measure a text with fallback
  // fonts, Chinese or Canadian syllabics, narrower than the layout sets it).
  QTextLayout layout(text_, font());
  QTextOption option;
  option.setTextDirection(layoutDirection());
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal natural = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(1e6);
    natural = std::max(natural, line.naturalTextWidth());
  }
  layout.endLayout();
  // The spare 2 keep a text drawn at its hinted width from wrapping: a natural width of 100.2
  // gives 101 + 2 = 103, unless the cap is smaller.
  const int width = int(std::ceil(natural)) + 2;
  return maxTextWidth_ > 0 ? std::min(width, maxTextWidth_) : width;
}

QSize ScatterText::sizeHint() const {
  const int width = hintWidth();
  return {width, lineHeight(width)};
}

// The height is that of the text wrapped at 120, so a longer text can shrink to that width without
// losing lines.
QSize ScatterText::minimumSizeHint() const { return {std::min(hintWidth(), 120), lineHeight(120)}; }

int ScatterText::heightForWidth(int width) const {
  // A layout that centres the text gives it no more than its hinted width, whatever width it
  // asks the height for: the height is the one of the narrower of the two, so no line is cut.
  return lineHeight(std::min(width, hintWidth()));
}

int ScatterText::lineHeight(int width) const {
  QTextLayout layout(text_, font());
  return int(std::ceil(layOut(layout, std::max(width, 1), layoutDirection())));
}

const std::vector<RasterGlyph>& ScatterText::glyphsAt(qreal scale) {
  if (dirty_ || scale != glyphScale_) {
    // Colour, line breaks and centring are baked into the images, so whatever changes them must
    // set dirty_; only the scale is compared here.
    glyphs_ = rasteriseGlyphs(text_, font(), palette().color(role_), width(), scale, layoutDirection());
    glyphScale_ = scale;
    dirty_ = false;
  }
  return glyphs_;
}

void ScatterText::setScattering(bool scattering) {
  if (scattering == scattering_) return;
  scattering_ = scattering;
  update();
}

void ScatterText::paintEvent(QPaintEvent*) {
  if (scattering_ && !glyphs().empty()) return;  // the page's overlay draws the glyphs
  QPainter painter(this);
  painter.setPen(palette().color(role_));
  QTextLayout layout(text_, font());
  layOut(layout, width(), layoutDirection());
  layout.draw(&painter, QPointF(0, 0));
}

void ScatterText::resizeEvent(QResizeEvent*) { dirty_ = true; }

void ScatterText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::LayoutDirectionChange) {
    dirty_ = true;
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

ScatterButton::ScatterButton(const QString& text, QWidget* parent, bool plate) : QPushButton(parent), plate_(plate) {
  QFont font = this->font();
  font.setPointSizeF(10);
  label_ = new ScatterText(text, font, QPalette::BrightText, this);
  QPalette ink = label_->palette();
  // BrightText merely carries the label's ink. ScatterText reads this role both for painting and
  // for its glyph images, so the two match.
  ink.setColor(QPalette::BrightText, plate ? QColor(Qt::white) : ink.color(QPalette::Highlight));
  label_->setPalette(ink);
  setAccessibleName(text);
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
}

void ScatterButton::setLabel(const QString& text) {
  label_->setText(text);
  setAccessibleName(text);
  updateGeometry();
}

QSize ScatterButton::sizeHint() const {
  const QSize text = label_->sizeHint();
  // Twice the margins of 14 and 8 that paintEvent takes off around the label, so change them
  // together: a 60 by 17 text asks for 88 by 33.
  return {text.width() + 28, text.height() + 16};
}

void ScatterButton::setScattering(bool scattering) {
  scattering_ = scattering;
  setFocusPolicy(scattering ? Qt::NoFocus : Qt::StrongFocus);
  update();
}

void ScatterButton::paintEvent(QPaintEvent*) {
  // Comes before the early return because the overlay places the label's glyphs by the label's
  // position.
  label_->setGeometry(rect().adjusted(14, 8, -14, -8));
  if (scattering_) return;  // the page's overlay draws the flying plate
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!plate_) {
    // A text button: the keyboard's focus is the ring of the other buttons, around the text.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
      paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), focusRingColor(palette()), 5);
    }
    return;
  }
  QColor blue(0, 122, 255);
  if (isDown()) blue = blue.darker(115);
  painter.setPen(Qt::NoPen);
  painter.setBrush(blue);
  painter.drawRoundedRect(QRectF(rect()), 7, 7);
  if (hasFocus()) {
    // In the text's colour: it stands out from the blue plate and from the page around it.
    paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), palette().color(QPalette::WindowText), 7);
  }
}

// Lies over the whole page, so it lets the mouse through to the buttons and paints no background
// of its own.
class ScatterPage::Overlay : public QWidget {
 public:
  explicit Overlay(ScatterPage* page) : QWidget(page), page_(page) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const double progress = page_->progress_;
    if (progress <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Turns a piece about its own centre: the origin goes to the displaced centre, rotates, then
    // steps back by the resting centre. A piece centred at (40, 20) with dx 10 and dy -5 is drawn
    // around (50, 15).
    auto drawFlying = [&](const QRectF& rect, std::uint64_t index, const std::function<void(const QRectF&)>& draw) {
      const auto flight = tarnwick::setup::scatterFlight(index, progress);
      if (flight.opacity <= 0) return;
      painter.save();
      painter.setOpacity(flight.opacity);
      painter.translate(flight.dx + rect.center().x(), flight.dy + rect.center().y());
      painter.rotate(qRadiansToDegrees(flight.rotation));
      painter.translate(-rect.center());
      draw(rect);
      painter.restore();
    };
    // Plates come first, so that the glyphs of the button labels, found among the texts below, lie
    // over them.
    for (ScatterButton* button : page_->findChildren<ScatterButton*>()) {
      if (!button->hasPlate()) continue;
      const QRectF rect(button->mapTo(page_, QPoint(0, 0)), button->size());
      drawFlying(rect, tarnwick::setup::kScatterPlateIndex, [&](const QRectF& r) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 122, 255));
        painter.drawRoundedRect(r, 7, 7);
      });
    }
    for (ScatterText* text : page_->findChildren<ScatterText*>()) {
      if (!text->isVisibleTo(page_)) continue;
      const QPointF origin = text->mapTo(page_, QPoint(0, 0));
      for (const RasterGlyph& glyph : text->glyphs()) {
        // Numbering starts at 0 in each text, so the first glyphs of two texts pass the same
        // index.
        drawFlying(glyph.rect.translated(origin), std::uint64_t(glyph.index),
                   [&](const QRectF& r) { painter.drawImage(r, glyph.image); });
      }
    }
  }

 private:
  ScatterPage* page_;
};

ScatterPage::ScatterPage(QWidget* parent) : QWidget(parent), overlay_(new Overlay(this)), fade_(nullptr) {}

void ScatterPage::resizeEvent(QResizeEvent*) {
  overlay_->setGeometry(rect());
  // Children added to the page after the overlay would stack above it, hence the raise here and in
  // setProgress.
  overlay_->raise();
}

void ScatterPage::setProgress(double progress) {
  progress_ = progress;
  // Below 0 the page only fades: texts and buttons go on painting themselves, though the mouse is
  // already off. Above 0 the overlay takes over their drawing as well.
  const bool scattering = progress > 0;
  for (ScatterText* text : findChildren<ScatterText*>()) text->setScattering(scattering);
  for (ScatterButton* button : findChildren<ScatterButton*>()) button->setScattering(scattering);
  // This holds for the page's children too, so no button takes a click until progress is back at
  // 0.
  setAttribute(Qt::WA_TransparentForMouseEvents, progress != 0);
  if (progress == 0) {
    // Qt deletes the installed effect here, so fade_ must be cleared with it; the next nonzero
    // progress then makes a new one.
    setGraphicsEffect(nullptr);  // at rest: no effect at all (also sharper text)
    fade_ = nullptr;
  } else {
    if (!fade_) {
      fade_ = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(fade_);
    }
    // The effect covers the overlay as well, so opacities multiply: a piece at 0.5 on a page at
    // 0.8 shows at 0.4.
    fade_->setOpacity(std::clamp(tarnwick::setup::scatterPageOpacity(progress), 0.0, 1.0));
  }
  overlay_->raise();
  overlay_->update();
  update();
}

}  // namespace tarnwick::ui::setup
