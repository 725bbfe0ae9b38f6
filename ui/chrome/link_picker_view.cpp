/*
 * Builds the list of link choices as plain labels whose text is fitted to a fixed width before it
 * is set, so long foreign words end in "…" instead of being clipped. The view owns the selection:
 * rows only paint it and report clicks by index, and pick() turns an index from mouse or keyboard
 * into the id it emits. Options and rows are filled in the same order, so one index serves both.
 * Colours and alignment are kept out of the construction and applied by retint(), which runs once
 * after all labels exist and again when the palette or direction changes.
 */
#include "ui/chrome/link_picker_view.h"

#include "ui/qt_text.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

#include <limits>
#include <variant>

#include "lookup/link_option_lines.h"
#include "ui/chrome/chrome_support.h"
#include "ui/foreign_text.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::ui::chrome {

namespace {

// The paddings and gaps serve both the layouts and the text width computed in LinkPickerRow.
// Keeping them as shared constants stops the text from being measured for a width the layout does
// not give it.
constexpr int kListPadding = 6;
constexpr int kRowSpacing = 3;
constexpr int kRowPaddingH = 10;
constexpr int kRowPaddingV = 9;
constexpr int kSymbolWidth = 22;
constexpr int kSymbolGap = 10;


// Sizes are factors of the view's font, so the proportions between title, text and caption hold at
// any interface size.
QFont scaled(const QFont& base, double factor, QFont::Weight weight) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * factor);
  font.setWeight(weight);
  return font;
}

// `text` in at most `lines` lines of `width` pixels, the last one cut with "…" when more follows.
QString withinLines(const QString& text, const QFont& font, int width, int lines) {
  QTextLayout layout(text, font);
  QStringList shown;
  bool more = false;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width has to be set before the line's start and length are read, since it decides where
    // the line breaks and where the next one begins.
    line.setLineWidth(width);
    // The last allowed line takes all the remaining text and lets elision cut it. With a limit of
    // 2, text that needs three lines keeps its first line, and the second holds the rest,
    // shortened to the width.
    if (static_cast<int>(shown.size()) == lines - 1) {
      const QString rest = text.mid(line.textStart());
      more = layout.createLine().isValid();
      shown << QFontMetrics(font).elidedText(rest, Qt::ElideRight, width);  // unchanged when it fits
      break;
    }
    // A run with no break in it (a long code or a run of one letter) is cut with "…" too.
    shown << QFontMetrics(font).elidedText(text.mid(line.textStart(), line.textLength()).trimmed(), Qt::ElideRight, width);
  }
  layout.endLayout();
  // The breaks found here are written into the text, so the label needs no wrapping of its own. A
  // layout without lines returns the text unchanged.
  return more || shown.size() > 1 ? shown.join(QLatin1Char('\n')) : shown.value(0, text);
}

// `text` as a label of `width` pixels wraps it, but with any run too long for a line (no break in
// it) cut there with "…" instead of clipped at the edge; unchanged when every line fits.
QString withLongRunsCut(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  bool tooWide = false;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // A line breaks between words, so its natural width exceeds the limit only when a single run
    // without a break is wider than the line.
    tooWide = tooWide || line.naturalTextWidth() > width;
  }
  layout.endLayout();
  // The huge line limit is never reached, so withinLines() shortens each line separately without
  // dropping text at the end. When nothing is too wide, the text stays unbroken and the label can
  // wrap it itself.
  return tooWide ? withinLines(text, font, width, std::numeric_limits<int>::max()) : text;
}

// Stored on each label as an integer property, so that applyTones() can find the labels it must
// colour and choose the colour again later.
enum class Tone { primary, secondary };

// A plain-text line of a row (the dictionary's and the link's texts are never markup), in a
// tone of the palette of the moment (applyTones).
QLabel* textLine(QWidget* parent, const QString& text, const QFont& font, Tone tone, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  // Without this the label would guess the format, and a title containing something like <b> would
  // be drawn as markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(font);
  label->setProperty("linkPickerTone", static_cast<int>(tone));
  // Clicks fall through to the row, which handles the release for its whole area, text included.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// Tones of the palette of the moment; every line at the leading edge of the interface's
// direction, whatever the direction of its own text (an English title in a Hebrew window).
void applyTones(QWidget& root, const QPalette& palette) {
  // The side is worked out by hand and marked AlignAbsolute, because Qt otherwise mirrors left and
  // right in a right-to-left label and the text would land on the wrong side.
  const Qt::Alignment leading = root.layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  for (QLabel* label : root.findChildren<QLabel*>()) {
    const QVariant tone = label->property("linkPickerTone");
    // Labels without the property, such as the row's symbol, are skipped and keep their own
    // alignment.
    if (!tone.isValid()) continue;
    label->setAlignment(leading | Qt::AlignAbsolute | Qt::AlignTop);
    QPalette own = label->palette();
    own.setColor(QPalette::WindowText, static_cast<Tone>(tone.toInt()) == Tone::secondary
                                           ? secondaryText(palette)
                                           : palette.color(QPalette::WindowText));
    label->setPalette(own);
  }
}

}  // namespace

// One option: its lines beside the dictionary's symbol, on a rounded tint that shows the focus
// and the pointer.
class LinkPickerRow final : public QWidget {
 public:
  LinkPickerRow(LinkPickerView* view, int index, const lookup::LinkOptionLines& lines, const QString& symbol,
                const std::string& locale)
      : QWidget(view), view_(view), index_(index), current_(lines.isCurrentDictionary) {
    setObjectName(QStringLiteral("link.option"));
    // Makes Qt send the hover events that event() uses to repaint the tint.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kRowPaddingH, kRowPaddingV, kRowPaddingH, kRowPaddingV);
    row->setSpacing(kSymbolGap);
    // The text width is the view's width less 32 pixels (twice 6 for the list, twice 10 for the
    // row). A symbol takes another 22 + 10, so text beside one has 64 pixels less than the view.
    int textWidth = LinkPickerView::kWidth - 2 * kListPadding - 2 * kRowPaddingH;
    const QPalette palette = view->palette();
    if (lines.showsSymbol) {
      symbol_ = symbol;
      icon_ = new QLabel(this);
      icon_->setObjectName(QStringLiteral("link.option.symbol"));
      icon_->setFixedWidth(kSymbolWidth);
      icon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
      drawSymbol(palette);
      row->addWidget(icon_, 0, Qt::AlignTop);
      textWidth -= kSymbolWidth + kSymbolGap;
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    const QFont base = view->font();
    const QFont callout = scaled(base, 0.95, QFont::Normal);
    const QFont caption = scaled(base, 0.82, QFont::Normal);
    constexpr Tone primary = Tone::primary;
    constexpr Tone secondary = Tone::secondary;
    if (lines.partOfSpeech) {
      column->addWidget(textLine(this, qs(*lines.partOfSpeech), scaled(base, 0.95, QFont::DemiBold), primary,
                                 "link.option.part-of-speech"));
    }
    using Primary = lookup::LinkOptionLines::Primary;
    // Every case below must set this pointer, because it is used without a check after the switch.
    QLabel* main = nullptr;
    switch (lines.primaryKind) {
      case Primary::definition:
        // A definition can be long, so it is limited to two lines; a headword or title identifies
        // the choice and is allowed to wrap over as many lines as it needs.
        main = textLine(this, withinLines(qs(lines.primary), callout, textWidth, 2), callout, primary,
                        "link.option.definition");
        break;
      case Primary::headword:
        main = textLine(this, withLongRunsCut(visibleForeignText(qs(lines.primary)), callout, textWidth), callout, primary,
                        "link.option.headword");
        main->setWordWrap(true);
        break;
      case Primary::dictionaryTitle:
        main = textLine(this, withLongRunsCut(visibleForeignText(qs(lines.primary)), scaled(base, 0.95, QFont::Medium), textWidth),
                        scaled(base, 0.95, QFont::Medium), primary, "link.option.dictionary");
        main->setWordWrap(true);
        break;
    }
    // Fixed to the width the text was measured with. At any other width the label would wrap at
    // different places and the cuts would no longer fit.
    main->setFixedWidth(textWidth);
    column->addWidget(main);
    if (current_) {
      column->addWidget(textLine(this, text("Current dictionary", locale), caption, secondary, "link.option.current"));
    }
    if (lines.headwordLine) {
      const QString headword = qs(*lines.headwordLine);
      column->addWidget(textLine(this, visibleForeignText(headword, QFontMetrics(caption), Qt::ElideRight, textWidth), caption,
                                 secondary, "link.option.other-headword"));
    }
    row->addLayout(column, 1);
  }

  bool isCurrent() const { return current_; }
  const QString& symbol() const { return symbol_; }
  // The dictionary's symbol: the accent colour for the link's own dictionary, else secondary.
  void drawSymbol(const QPalette& palette) {
    // A row that shows no symbol has no icon label, yet retint() calls this for every row.
    if (!icon_) return;
    icon_->setPixmap(ReaderSymbols::icon(symbol_, palette, current_ ? SymbolTone::accent : SymbolTone::secondary)
                         .pixmap(QSize(18, 18), devicePixelRatioF()));
  }
  QStringList lines() const {
    QStringList out;
    for (const QLabel* label : findChildren<QLabel*>()) {
      // The symbol's label holds a pixmap and no text, so it drops out here and only the readable
      // lines remain.
      if (!label->text().isEmpty()) out << label->text();
    }
    return out;
  }
  // This is the view's selection mark, not Qt's keyboard focus, which stays on the view so that
  // its keyPressEvent() receives the arrow keys.
  void setFocused(bool focused) {
    focused_ = focused;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The selected option's tint wins over the pointer's, so a row that is both looks selected. A
    // row that is neither paints nothing and shows the popover's background.
    const double alpha = focused_ ? 0.16 : underMouse() ? 0.09 : 0.0;
    if (alpha == 0.0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = accent(palette());
    fill.setAlphaF(static_cast<float>(alpha));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(path, fill);
  }
  bool event(QEvent* event) override {
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QWidget::event(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must fall inside the row, so a user who pressed by mistake can drag away and let
    // go without choosing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) view_->pick(index_);
  }

 private:
  LinkPickerView* view_;
  int index_;
  bool current_;
  bool focused_ = false;
  QLabel* icon_ = nullptr;
  QString symbol_;
};

LinkPickerView::LinkPickerView(const lookup::LinkDisambiguation& menu, const std::string& locale,
                               const SymbolFor& symbolFor, bool keyboard, QWidget* parent)
    : QWidget(parent), options_(menu.options), keyboard_(keyboard) {
  setObjectName(QStringLiteral("link.picker"));
  setFixedWidth(kWidth);
  setFocusPolicy(keyboard ? Qt::StrongFocus : Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* titleBlock = new QVBoxLayout;
  titleBlock->setContentsMargins(14, 12, 14, 9);
  titleBlock->setSpacing(4);
  // Null when the menu offers dictionaries instead of meanings; it then selects the other title
  // and leaves out the subtitle with the dictionary's name.
  const auto* meanings = std::get_if<lookup::LinkDisambiguation::Meanings>(&menu.kind);
  const QFont titleFont = scaled(font(), 1.0, QFont::DemiBold);
  title_ = textLine(this,
                    withLongRunsCut(text(meanings ? "Choose a meaning of \u201c%@\u201d" : "Open \u201c%@\u201d in:", locale,
                                         {visibleForeignText(menu.word)}),
                                    titleFont, kWidth - 28),
                    titleFont, Tone::primary, "link.title");
  title_->setWordWrap(true);
  titleBlock->addWidget(title_);
  if (meanings) {
    const QFont subtitleFont = scaled(font(), 0.95, QFont::Normal);
    auto* dictionary = textLine(this, withLongRunsCut(visibleForeignText(qs(meanings->dictionaryTitle)), subtitleFont, kWidth - 28),
                                subtitleFont, Tone::secondary, "link.subtitle");
    dictionary->setWordWrap(true);
    titleBlock->addWidget(dictionary);
  }
  layout->addLayout(titleBlock);

  divider_ = new QFrame(this);
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);
  layout->addWidget(divider_);

  auto* list = new QVBoxLayout;
  list->setContentsMargins(kListPadding, kListPadding, kListPadding, kListPadding);
  list->setSpacing(kRowSpacing);
  for (std::size_t i = 0; i < options_.size(); ++i) {
    const auto lines = lookup::linkOptionLines(menu, options_[i]);
    const QString symbol = symbolFor ? symbolFor(options_[i]) : QStringLiteral("book.closed");
    auto* row = new LinkPickerRow(this, static_cast<int>(i), lines, symbol, locale);
    // The accessible name is the dictionary's title only where the title is the main line. A row
    // led by a definition is announced by its headword, which is shorter and says what the entry
    // is.
    row->setAccessibleName(lines.primaryKind == lookup::LinkOptionLines::Primary::dictionaryTitle
                               ? visibleForeignText(qs(options_[i].sourceTitle))
                               : visibleForeignText(qs(options_[i].headword)));
    list->addWidget(row);
    rows_.push_back(row);
  }
  layout->addLayout(list);
  // Must come after the rows are built, because it searches the existing children; a label added
  // later would keep its default colour and alignment.
  retint();
  if (keyboard_) focusOption(0);
}

void LinkPickerView::retint() {
  const QPalette& now = palette();
  applyTones(*this, now);
  QPalette hairline = divider_->palette();
  QColor line = now.color(QPalette::WindowText);
  // The divider is the text colour at 15 percent opacity, so it stays faint on light and dark
  // palettes alike.
  line.setAlphaF(0.15f);
  hairline.setColor(QPalette::Window, line);
  divider_->setPalette(hairline);
  for (LinkPickerRow* row : rows_) row->drawSymbol(now);
}

void LinkPickerView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A direction change matters too, since applyTones() sets absolute sides that Qt does not
  // mirror. retint() dereferences divider_, so it is skipped while that is null.
  if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) && divider_) retint();
}

// An index out of range gives null here, and an empty or false result in the row queries below, so
// callers need not check the count first.
QWidget* LinkPickerView::row(int index) const {
  return index >= 0 && index < optionCount() ? rows_[static_cast<std::size_t>(index)] : nullptr;
}

QString LinkPickerView::titleText() const { return title_->text(); }

QStringList LinkPickerView::rowLines(int index) const {
  return index >= 0 && index < optionCount() ? rows_[static_cast<std::size_t>(index)]->lines() : QStringList();
}

bool LinkPickerView::rowIsCurrent(int index) const {
  return index >= 0 && index < optionCount() && rows_[static_cast<std::size_t>(index)]->isCurrent();
}

QString LinkPickerView::rowSymbol(int index) const {
  return index >= 0 && index < optionCount() ? rows_[static_cast<std::size_t>(index)]->symbol() : QString();
}

void LinkPickerView::focusOption(int index) {
  // The empty case must leave before the clamp, whose upper bound would be -1 and so below its
  // lower bound.
  if (rows_.empty() || !keyboard_) return;
  // Clamping makes the arrow keys stop at the ends instead of wrapping: with four options, index 4
  // becomes 3 and index -1 becomes 0.
  focused_ = std::clamp(index, 0, optionCount() - 1);
  for (int i = 0; i < optionCount(); ++i) rows_[static_cast<std::size_t>(i)]->setFocused(i == focused_);
  // In a popover shortened to the screen the list scrolls: the focused option comes into sight.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
      // Only the nearest enclosing scroll area is moved; a popover shown at full height has none
      // of its own.
      scroll->ensureWidgetVisible(rows_[static_cast<std::size_t>(focused_)], 0, 0);
      break;
    }
  }
}

void LinkPickerView::pick(int index) {
  if (index >= 0 && index < optionCount()) Q_EMIT picked(options_[static_cast<std::size_t>(index)].id);
}

void LinkPickerView::keyPressEvent(QKeyEvent* event) {
  // Without keyboard mode the keys go to the base class, which ignores them so that they can reach
  // the parent.
  if (!keyboard_ || rows_.empty()) return QWidget::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Up: focusOption(focused_ - 1); break;
    case Qt::Key_Down: focusOption(focused_ + 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: pick(focused_); break;
    default: return QWidget::keyPressEvent(event);  // Escape reaches the popover, which closes
  }
  event->accept();
}

void LinkPickerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!keyboard_) return;
  // Selects the first option on each showing, so a choice left from an earlier one does not
  // remain. The focus is requested here because the view is now part of a shown window.
  focusOption(0);
  setFocus(Qt::PopupFocusReason);
}

}  // namespace tarnwick::ui::chrome
