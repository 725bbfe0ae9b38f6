/*
 * Paints and drives the text field, its surrounding box and the list of suggestions under it,
 * leaving every search decision to the owner. A key press goes first to the owner's keyHandler and
 * reaches QLineEdit only when that declines it; focus changes and button clicks leave as signals.
 * The box follows the line edit's focus through focused_, and look() turns that flag and the
 * palette into the colours paintEvent uses. The dropdown holds a copy of the rows it is given, and
 * painting and hit testing share one row geometry.
 */
#include "ui/reader/search_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "ui/focus_ring.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::ui {

// ---- SearchLineEdit -----------------------------------------------------------------------------

void SearchLineEdit::keyPressEvent(QKeyEvent* event) {
  // With no handler set, or one that returns false, the key goes on to ordinary text editing. A
  // handled key never reaches QLineEdit, so Up, Down or Return cannot act twice.
  if (keyHandler && keyHandler(event)) {
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

bool SearchLineEdit::event(QEvent* event) {
  // Escape is a shortcut candidate first: take it here so the field always empties.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      // Accepting the override tells Qt not to fire a shortcut bound to Escape but to deliver it
      // as an ordinary key press, which then reaches keyHandler through keyPressEvent. With a
      // modifier held, Escape stays open to shortcuts.
      event->accept();
      return true;
    }
  }
  return QLineEdit::event(event);
}

void SearchLineEdit::focusInEvent(QFocusEvent* event) {
  // The base class runs first, so a listener sees the line edit with its focus handling already
  // done.
  QLineEdit::focusInEvent(event);
  Q_EMIT focusChanged(true);
}

void SearchLineEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  Q_EMIT focusChanged(false);
}

// ---- UnifiedSearchField -------------------------------------------------------------------------

UnifiedSearchField::UnifiedSearchField(QWidget* parent) : QFrame(parent) {
  setObjectName("reader.search-field");
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
  setFixedHeight(kHeight);
  lens_ = new QLabel(this);
  edit_ = new SearchLineEdit(this);
  edit_->setObjectName("reader.search");
  edit_->setFrame(false);
  // The box behind it is the field's own painting.
  QPalette clear = edit_->palette();
  // Without a transparent base the line edit would fill its own rectangle over the rounded box
  // that paintEvent draws behind it.
  clear.setColor(QPalette::Base, Qt::transparent);
  edit_->setPalette(clear);
  connect(edit_, &SearchLineEdit::focusChanged, this, [this](bool focused) {
    focused_ = focused;
    update();
  });
  edit_->setClearButtonEnabled(false);  // our own clear button, drawn in both directions
  clear_ = makeSymbolButton("xmark.circle.fill", this, "reader.clear-search");
  // Neither button takes the focus, so a click on one leaves the caret in the line edit and
  // focused_ unchanged.
  clear_->setFocusPolicy(Qt::NoFocus);
  setPlainSymbol(*clear_, "xmark.circle.fill");  // not a button symbol: classic in both styles
  submit_ = makeSymbolButton("arrow.right", this, "reader.submit-search");
  submit_->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QHBoxLayout(this);
  // The bottom margin is one pixel larger than the top because the painted box ends one pixel
  // above the widget's edge. That leaves the contents 4 pixels from the box at both top and
  // bottom.
  layout->setContentsMargins(8, 4, 6, 5);
  layout->setSpacing(4);
  layout->addWidget(lens_);
  layout->addWidget(edit_, 1);
  layout->addWidget(clear_);
  layout->addWidget(submit_);
  // Focus given to the frame as a whole lands in the line edit.
  setFocusProxy(edit_);
  connect(clear_, &QToolButton::clicked, this, &UnifiedSearchField::clearClicked);
  connect(submit_, &QToolButton::clicked, this, &UnifiedSearchField::submitClicked);
  // The field starts empty, so the clear button stays hidden until setClearable(true).
  clear_->setVisible(false);
  retint();
}

void UnifiedSearchField::setCanSubmit(bool can) { submit_->setEnabled(can); }
void UnifiedSearchField::setClearable(bool clearable) { clear_->setVisible(clearable); }

void UnifiedSearchField::setTexts(const QString& placeholder, const QString& clearLabel, const QString& submitLabel) {
  edit_->setPlaceholderText(placeholder);
  setAdaptiveLabel(*clear_, clearLabel, QKeySequence(Qt::Key_Escape));
  setAdaptiveLabel(*submit_, submitLabel, QKeySequence(Qt::Key_Return));
}

void UnifiedSearchField::retint() {
  // submit_ is the last child created, so once it is set lens_ exists too. A change event during
  // construction may arrive before that.
  if (!submit_) return;  // still being built
  QColor ink = palette().color(QPalette::Text);
  ink.setAlphaF(0.55);
  // The label holds a finished pixmap that does not follow the palette, so it is rendered again
  // here, at the screen's pixel ratio to stay sharp.
  lens_->setPixmap(ReaderSymbols::icon("magnifyingglass", palette(), SymbolTone::secondary).pixmap(QSize(16, 16), devicePixelRatioF()));
  refreshSymbol(*submit_);
}

SearchFieldLook UnifiedSearchField::look(const QPalette& palette, bool focused) {
  // The window colour decides between dark and light, with lightness 128 as the first light value.
  const bool dark = palette.color(QPalette::Window).lightness() < 128;
  const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
  SearchFieldLook look;
  look.fill = dark ? QColor::fromRgbF(0.24f, 0.24f, 0.24f) : QColor::fromRgbF(0.995f, 0.993f, 0.975f);
  look.shadowOpacity = dark ? 0.0 : 0.08;
  // Focus is tested before the palette's darkness, so a focused field has the same kind of border
  // in both.
  if (focused) {
    look.border = focusRingColor(palette);
    look.borderWidth = 2;
  } else if (dark) {
    look.border = QColor::fromRgbF(1, 1, 1, 0.3f);
  } else {
    look.border = accent;
    look.border.setAlphaF(0.65f);
  }
  return look;
}

void UnifiedSearchField::paintEvent(QPaintEvent*) {
  const SearchFieldLook now = currentLook();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The box leaves a pixel below for its shadow.
  const QRectF box = QRectF(rect()).adjusted(0, 0, 0, -1);
  if (now.shadowOpacity > 0) {
    // A soft shadow 1 pixel down: three widening rounded outlines fading out.
    painter.setPen(Qt::NoPen);
    for (int spread = 2; spread >= 1; --spread) {
      // The wider outline is painted first and fainter: at an opacity of 0.08, spread 2 is drawn
      // at 0.04 and spread 1 over it at 0.08, so the shadow darkens towards the box.
      painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(now.shadowOpacity / spread)));
      painter.drawRoundedRect(box.translated(0, 1).adjusted(-spread * 0.5, 0, spread * 0.5, spread * 0.5),
                              kRadius + spread * 0.5, kRadius + spread * 0.5);
    }
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(now.fill);
  painter.drawRoundedRect(box, kRadius, kRadius);
  // The border lies wholly inside the box.
  const double inset = now.borderWidth / 2;
  painter.setBrush(Qt::NoBrush);
  // A pen straddles its path, so the path is moved in by half the width. At width 2 the inset is 1
  // and the radius 9, and the stroke covers the outer 2 pixels of the box without spilling over
  // its edge.
  painter.setPen(QPen(now.border, now.borderWidth));
  painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kRadius - inset, kRadius - inset);
}

void UnifiedSearchField::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) retint();
}

// ---- SuggestionsDropdown ------------------------------------------------------------------------

SuggestionsDropdown::SuggestionsDropdown(QWidget* parent) : QFrame(parent) {
  setObjectName("reader.suggestions");
  // Without mouse tracking, move events would come only while a button is held and hovered_ would
  // not follow the pointer.
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  // A click here must not take the focus from the search field, since the search pane hides the
  // dropdown when that focus goes.
  setFocusPolicy(Qt::NoFocus);
}

void SuggestionsDropdown::setSuggestions(const QStringList& suggestions, std::optional<int> highlighted) {
  suggestions_ = suggestions;
  highlighted_ = highlighted;
  updateGeometry();
  update();
}

int SuggestionsDropdown::rowHeight() const { return fontMetrics().height() + 12; }

QSize SuggestionsDropdown::sizeHint() const {
  // The 10 extra pixels are 5 above the first row and 5 below the last, the offset rowAt and
  // paintEvent use. Three rows of 30 pixels give a height of 100.
  return QSize(200, static_cast<int>(suggestions_.size()) * rowHeight() + 8 + 2);
}

int SuggestionsDropdown::rowAt(const QPoint& point) const {
  const int row = (point.y() - 5) / rowHeight();
  // The test for y >= 5 is needed because integer division rounds towards zero: at y = 2 with rows
  // of 30, -3 / 30 is 0 and would pass for the first row. Anything below the last row also gives
  // -1.
  return point.y() >= 5 && row >= 0 && row < suggestions_.size() ? row : -1;
}

void SuggestionsDropdown::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -4.5);
  // Soft shadow, then the panel with its hairline.
  for (int i = 3; i >= 1; --i) {
    // The copy furthest down is drawn first and faintest, with alphas 18, 36 and 54 for offsets 3,
    // 2 and 1. The box stops 4.5 pixels above the widget's bottom to leave room for them.
    QColor shade(0, 0, 0, 18 * (4 - i));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawRoundedRect(box.translated(0, i), 8, 8);
  }
  QColor fill = palette().color(QPalette::Base);
  painter.setBrush(fill);
  QColor line = palette().color(QPalette::Text);
  line.setAlphaF(0.18);
  painter.setPen(QPen(line, 1));
  painter.drawRoundedRect(box, 8, 8);
  const int h = rowHeight();
  for (int i = 0; i < suggestions_.size(); ++i) {
    const QRectF row(box.left() + 3, 5 + i * h, box.width() - 6, h);
    QColor textColour = palette().color(QPalette::Text);
    // The keyboard's mark wins over the pointer's when both are on the same row.
    if (highlighted_ && *highlighted_ == i) {
      QColor accent = palette().color(QPalette::Highlight);
      accent.setAlphaF(0.85);
      painter.setPen(Qt::NoPen);
      painter.setBrush(accent);
      painter.drawRoundedRect(row, 5, 5);
      textColour = Qt::white;
    } else if (hovered_ == i) {
      QColor hover = palette().color(QPalette::Text);
      hover.setAlphaF(0.08);
      painter.setPen(Qt::NoPen);
      painter.setBrush(hover);
      painter.drawRoundedRect(row, 5, 5);
    }
    painter.setPen(textColour);
    const QRectF textRect = row.adjusted(10, 0, -10, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine,
                     fontMetrics().elidedText(suggestions_[i], Qt::ElideRight, static_cast<int>(textRect.width())));
  }
}

void SuggestionsDropdown::mousePressEvent(QMouseEvent* event) {
  const int row = rowAt(event->pos());
  // The choice is made on the press, not the release, and a press outside the rows emits nothing.
  if (row >= 0) Q_EMIT suggestionClicked(row);
}

void SuggestionsDropdown::mouseMoveEvent(QMouseEvent* event) {
  const int row = rowAt(event->pos());
  // Repaints only when the pointer crosses into another row, not on each pixel of movement.
  if (row != hovered_) {
    hovered_ = row;
    update();
  }
}

void SuggestionsDropdown::leaveEvent(QEvent*) {
  hovered_ = -1;
  update();
}

}  // namespace tarnwick::ui
