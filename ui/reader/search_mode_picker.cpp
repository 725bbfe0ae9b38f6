#include "ui/reader/search_mode_picker.h"

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

#include "ui/focus_ring.h"
#include "ui/reader/icon_style.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_symbols.h"
#include "ui/reduce_motion.h"

namespace tarnwick::ui {

namespace {

// The segments' own colours: the book blue, the page and magnifier purple (lighter on dark).
QColor segmentInk(int index, bool dark) {
  if (index == 0) return dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
  return dark ? QColor(0xbf, 0x5a, 0xf2) : QColor(0xaf, 0x52, 0xde);
}

// The chosen segment's fill: the accent, lightened on a dark palette and darkened on a light one
// until it stands at least 3:1 against the other segment's panel (the style draws that from the
// button colour, a little lighter).
QColor chosenFill(const QPalette& palette) {
  const QColor button = palette.color(QPalette::Active, QPalette::Button);
  const bool dark = button.lightness() < 128;
  QColor fill = palette.color(QPalette::Active, QPalette::Highlight);
  const auto enough = [&] { return std::min(contrastRatio(fill, button), contrastRatio(fill, button.lighter(140))) >= 3.3; };
  for (int step = 0; step < 40 && !enough(); ++step) fill = dark ? fill.lighter(108) : fill.darker(108);
  return fill;
}

// Black or white ink, whichever reads better on `fill`.
QColor inkOn(const QColor& fill) {
  return contrastRatio(fill, Qt::white) >= contrastRatio(fill, QColor(0x1f, 0x1f, 0x22)) ? QColor(Qt::white)
                                                                                    : QColor(0x1f, 0x1f, 0x22);
}

}  // namespace

// One segment: the style's tool-button panel, then its symbol and label drawn at the picker's
// label progress — at 1 the pair centred, at 0 the symbol centred and the label transparent
// beside it.
class ModeSegment final : public QToolButton {
 public:
  ModeSegment(SearchModePicker* picker, QWidget* parent) : QToolButton(parent), picker_(picker) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    // The chosen segment is filled with the accent, so that it stands out in either palette; its
    // symbol (the classic one, drawn in one colour) and label take the ink that reads on it.
    const bool chosen = isChecked() && isEnabled();
    const bool ring = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange);
    // The chosen segment draws its own focus ring (below).
    if (chosen) option.state &= ~QStyle::State_HasFocus;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    QColor chosenInk;
    if (chosen) {
      const QColor fill = chosenFill(palette());
      chosenInk = inkOn(fill);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      // With the keyboard's focus the fill reaches the segment's edge and a ring in the ink runs
      // inside it, 3 px in: the ring stands 3:1 or more from the fill on both its sides, and from
      // the fill it replaces (an accent ring, the style's, would sit on the accent).
      const double inset = ring ? 0 : 1.5;
      painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
      if (ring) {
        paintFocusRing(painter, QRectF(rect()).adjusted(4, 4, -4, -4), chosenInk, 3);
      }
    }

    const double p = picker_->labelProgress();
    const int iw = SearchModePicker::kIconSize;
    const QFontMetricsF metrics(font());
    const double tw = metrics.horizontalAdvance(text());
    const QRectF r(rect());
    // Left-to-right positions, mirrored for a right-to-left window.
    const double x = r.center().x() - iw * 0.5 - (tw + SearchModePicker::kIconLabelGap) * p * 0.5;
    QRectF iconRect(x, r.center().y() - iw * 0.5, iw, iw);
    QRectF labelRect(x + iw + SearchModePicker::kIconLabelGap, r.top(), tw + 1, r.height());
    if (layoutDirection() == Qt::RightToLeft) {
      iconRect.moveLeft(r.width() - iconRect.right());
      labelRect.moveLeft(r.width() - labelRect.right());
    }
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    if (chosen && !IconStyle::shared().playful()) {
      const QRect to = iconRect.toAlignedRect();
      QPixmap symbol = icon().pixmap(to.size(), devicePixelRatioF(), mode);
      QPainter tint(&symbol);
      tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
      tint.fillRect(symbol.rect(), chosenInk);
      tint.end();
      painter.drawPixmap(to, symbol);
    } else {
      icon().paint(&painter, iconRect.toAlignedRect(), Qt::AlignCenter, mode);
    }
    if (p <= 0.0) return;
    QColor ink = chosen ? chosenInk
                        : palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    ink.setAlphaF(static_cast<float>(ink.alphaF() * p));
    painter.setPen(ink);
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
  }

 private:
  SearchModePicker* picker_;
};

SearchModePicker::SearchModePicker(QWidget* parent) : QFrame(parent) {
  setObjectName("reader.search-mode");
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  const char* symbols[2] = {"book", "doc.text.magnifyingglass"};
  for (int i = 0; i < 2; ++i) {
    auto* segment = new ModeSegment(this, this);
    segment->setObjectName(i == 0 ? "reader.search-mode.headword" : "reader.search-mode.full-text");
    segment->setCheckable(true);
    segment->setProperty("readerSymbol", QString::fromLatin1(symbols[i]));
    segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    segment->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    segment->setIconSize(QSize(kIconSize, kIconSize));
    group->addButton(segment, i);
    layout->addWidget(segment, 1);
    segments_[i] = segment;
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  segments_[0]->setChecked(true);
  connect(group, &QButtonGroup::idClicked, this, &SearchModePicker::modeChosen);
  clock_ = [started = QElapsedTimer()]() mutable {
    if (!started.isValid()) started.start();
    return started.elapsed();
  };
  timer_.setInterval(1000 / 60);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &SearchModePicker::step);
  connect(&IconStyle::shared(), &IconStyle::changed, this, &SearchModePicker::retint);
  retint();
}

QToolButton* SearchModePicker::segment(int index) const { return segments_[index]; }

void SearchModePicker::setMode(int mode) {
  if (mode >= 0 && mode < 2) segments_[mode]->setChecked(true);
}

int SearchModePicker::mode() const { return segments_[1]->isChecked() ? 1 : 0; }

void SearchModePicker::setLabels(const QString& headword, const QString& fullText) {
  if (titles_[0] == headword && titles_[1] == fullText) return;
  titles_[0] = headword;
  titles_[1] = fullText;
  for (int i = 0; i < 2; ++i) {
    segments_[i]->setText(titles_[i]);
    segments_[i]->setAccessibleName(titles_[i]);
  }
  updateGeometry();
  fit();  // new titles, new widths
}

double SearchModePicker::contentWidth() const {
  // The style's own measure of a tool button with its symbol and label beside it.
  return std::max(segments_[0]->sizeHint().width(), segments_[1]->sizeHint().width());
}

QSize SearchModePicker::sizeHint() const {
  return QSize(static_cast<int>(2 * contentWidth() + 4 + 0.5), segments_[0]->sizeHint().height());
}

QSize SearchModePicker::minimumSizeHint() const {
  return QSize(2 * (kIconSize + 2 * kSegmentPadding) + 4, segments_[0]->sizeHint().height());
}

void SearchModePicker::fit() {
  const bool fits = contentWidth() <= segmentWidth(width());
  const double target = fits ? 1.0 : 0.0;
  if (!showsLabels_) {
    showsLabels_ = fits;  // the first layout never animates
    timer_.stop();
    progress_ = target;
  } else if (*showsLabels_ != fits) {
    showsLabels_ = fits;
    if (isVisible() && !reduceMotion()) {
      from_ = progress_;  // a reversal continues from where the labels are
      start_ = clock_();
      timer_.start();
    } else {
      timer_.stop();
      progress_ = target;
    }
  }
  applyLabels();
}

void SearchModePicker::step() {
  const double t = std::clamp(static_cast<double>(clock_() - start_) / kDurationMs, 0.0, 1.0);
  const double target = showsLabels() ? 1.0 : 0.0;
  progress_ = from_ + (target - from_) * t * t * (3 - 2 * t);
  if (t >= 1.0) {
    progress_ = target;
    timer_.stop();
  }
  for (ModeSegment* segment : segments_) segment->update();
}

void SearchModePicker::applyLabels() {
  // Without its label a segment names itself in its tooltip.
  for (int i = 0; i < 2; ++i) {
    const QString tip = showsLabels() ? QString() : toolTipWithKey(titles_[i], {});
    if (segments_[i]->toolTip() != tip) segments_[i]->setToolTip(tip);
    segments_[i]->update();
  }
}

void SearchModePicker::retint() {
  const bool dark = palette().color(QPalette::Window).lightness() < 128;
  for (int i = 0; i < 2; ++i) {
    QPalette ink = palette();
    ink.setColor(QPalette::Highlight, segmentInk(i, dark));
    const QString symbol = segments_[i]->property("readerSymbol").toString();
    // The playful style shows its artwork in both segments; the classic one the symbol in the segment's ink.
    segments_[i]->setIcon(IconStyle::shared().playful() ? ReaderSymbols::buttonIcon(symbol)
                                                        : ReaderSymbols::icon(symbol, ink, SymbolTone::accent));
  }
}

void SearchModePicker::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  fit();
}

void SearchModePicker::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && segments_[1]) retint();
  if (event->type() == QEvent::FontChange && segments_[1]) fit();
}

}  // namespace tarnwick::ui
