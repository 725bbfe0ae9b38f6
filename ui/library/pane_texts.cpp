/*
 * Renders localized strings, formats counts and sizes, and builds the toned labels, dividers and
 * reorderable list that panes are made of. An empty locale selects the default language in both
 * the text and the number helpers. The label builders finish in setTone, which keeps one event
 * filter on a label so that its colour is worked out again when the palette changes. The list
 * holds no model of its own: it moves its rows first and then tells its owner through callbacks.
 */
#include "ui/library/pane_texts.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>

#include "ui/reader_state_page.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <vector>

#include "l10n/panes_l10n.h"
#include "ui/foreign_text.h"

namespace tarnwick::ui::panes {

QString text(const std::string& locale, std::string_view key, std::initializer_list<l10n::Argument> arguments) {
  const std::vector<l10n::Argument> args(arguments);
  return QString::fromStdString(
      l10n::PanesL10n::render(key, args, locale.empty() ? std::nullopt : std::optional<std::string>(locale)));
}

QString countedText(const std::string& locale, std::string_view key, std::int64_t count,
                    std::initializer_list<l10n::Argument> arguments) {
  const std::vector<l10n::Argument> args(arguments);
  return QString::fromStdString(l10n::PanesL10n::renderCounted(
      key, count, args, locale.empty() ? std::nullopt : std::optional<std::string>(locale)));
}

std::string numeral(std::int64_t value) { return std::to_string(value); }

namespace {
QLocale qlocale(const std::string& locale) {
  return locale.empty() ? QLocale() : QLocale(QString::fromStdString(locale));
}
}  // namespace

QString byteCount(std::int64_t bytes, const std::string& locale) {
  const QLocale language = qlocale(locale);
  // SI units step by 1000 and one decimal is kept, so 5,200,000 bytes come out as 5.2 MB, with the
  // decimal sign of the locale.
  const QString size = language.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
  if (language.textDirection() != Qt::RightToLeft) return size;
  // In a right-to-left sentence a Latin unit after the number is turned around ("MB 5.2"): the
  // size is isolated and takes the direction of its own first letter.
  return QChar(0x2068) + size + QChar(0x2069);
}

QString groupedCount(std::int64_t value, const std::string& locale) { return qlocale(locale).toString(qint64(value)); }

namespace {

QColor toneInk(Tone tone) {
  // The ink starts from the application's palette, not the label's own, so applying a tone
  // repeatedly does not fade the text further.
  QColor ink = QApplication::palette().color(QPalette::WindowText);
  ink.setAlphaF(tone == Tone::primary ? 1.0f : tone == Tone::secondary ? 0.62f : 0.42f);
  return ink;
}

void applyTone(QLabel& label, Tone tone) {
  const QColor ink = toneInk(tone);
  // This check ends a loop: setPalette sends the label a PaletteChange, which ToneKeeper catches
  // and answers by calling applyTone again. The second call finds the ink already in place and
  // returns.
  if (label.palette().color(QPalette::WindowText) == ink) return;
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, ink);
  label.setPalette(palette);
}

// Keeps a label's tone derived from the application's palette of the moment (light or dark).
class ToneKeeper final : public QObject {
 public:
  // The label is the keeper's QObject parent and deletes it, so the reference held here needs no
  // separate clean-up.
  ToneKeeper(QLabel& label, Tone tone) : QObject(&label), label_(label), tone_(tone) {
    label.installEventFilter(this);
    applyTone(label, tone);
  }
  void setTone(Tone tone) {
    tone_ = tone;
    applyTone(label_, tone_);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
      applyTone(label_, tone_);
    }
    // The event is only observed; returning false lets the label handle it as well.
    return false;
  }

 private:
  QLabel& label_;
  Tone tone_;
};

}  // namespace

void setTone(QLabel& label, Tone tone) {
  // The object name is the only thing that identifies the keeper, and the static_cast relies on
  // it: no other direct child of a label may use this name. Finding the existing keeper also
  // prevents a second one from competing over the colour.
  if (auto* keeper = label.findChild<QObject*>(QStringLiteral("pane.toneKeeper"), Qt::FindDirectChildrenOnly)) {
    static_cast<ToneKeeper*>(keeper)->setTone(tone);
    return;
  }
  (new ToneKeeper(label, tone))->setObjectName(QStringLiteral("pane.toneKeeper"));
}

QLabel* captionLabel(const QString& text, QWidget* parent, Tone tone, bool smaller) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * (smaller ? 0.8 : 0.88));
  label->setFont(font);
  setTone(*label, tone);
  return label;
}

FittedForeignLabel* fittedCaption(QWidget* parent, Tone tone, bool smaller, Qt::TextElideMode mode) {
  auto* label = new FittedForeignLabel(parent, mode);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * (smaller ? 0.8 : 0.88));
  label->setFont(font);
  setTone(*label, tone);
  return label;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette palette = line->palette();
  QColor ink = QApplication::palette().color(QPalette::WindowText);
  ink.setAlphaF(0.18);
  palette.setColor(QPalette::WindowText, ink);
  line->setPalette(palette);
  return line;
}

void clearLayout(QLayout& layout) {
  while (QLayoutItem* item = layout.takeAt(0)) {
    if (QWidget* gone = item->widget()) {
      gone->hide();
      // Deferred deletion lets a layout be cleared from a signal handler of one of its own
      // widgets. Hiding comes first so that the old widget does not stay visible until the event
      // loop deletes it.
      gone->deleteLater();
    }
    delete item;
  }
}

ReaderStatePage* makeHostStack(QWidget& host, QStackedLayout*& stack,
                               std::shared_ptr<session::ReaderCoordinator> coordinator) {
  stack = new QStackedLayout(&host);
  stack->setContentsMargins(0, 0, 0, 0);
  auto* waiting = new ReaderStatePage(std::move(coordinator), &host);
  stack->addWidget(waiting);
  return waiting;
}

ReorderableList::ReorderableList(QWidget* parent) : QListWidget(parent) {
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::MoveAction);
}

void ReorderableList::dropEvent(QDropEvent* event) {
  // The base class moves the row first, so onReordered reads the new order.
  QListWidget::dropEvent(event);
  if (onReordered) onReordered();
}

QString ReorderableList::withMoveKeys(const QString& text) {
  return text + QStringLiteral(" (") + QKeySequence(Qt::ALT | Qt::Key_Up).toString(QKeySequence::NativeText) +
         QStringLiteral(", ") + QKeySequence(Qt::ALT | Qt::Key_Down).toString(QKeySequence::NativeText) + QStringLiteral(")");
}

void ReorderableList::keyPressEvent(QKeyEvent* event) {
  // The keypad flag is masked out because some platforms, macOS among them, set it for the arrow
  // keys.
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (onMenu && ((event->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                 (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier))) {
    event->accept();
    menuOnCurrentRow();
    return;
  }
  if (onSpace && event->key() == Qt::Key_Space && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    if (QListWidgetItem* item = currentItem()) onSpace(*item);
    return;
  }
  const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
  if (step == 0 || (event->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier) {
    QListWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  const QList<QListWidgetItem*> selected = selectedItems();
  // A single selected row wins over the current one; with none or several selected, the current
  // row moves.
  const int from = selected.size() == 1 ? row(selected.front()) : currentRow();
  const int to = from + step;
  // At either end, or with no current row (-1), nothing moves and onReordered stays silent, though
  // the key is already accepted.
  if (from < 0 || to < 0 || to >= count()) return;
  // The row's widget, if any, is not carried along: the owner redraws the rows in onReordered.
  QListWidgetItem* item = takeItem(from);
  // The target index holds in both directions because the row is taken out first: in A B C D,
  // moving B down takes it from 1, leaving A C D, and inserting at 2 gives A C B D.
  insertItem(to, item);
  // The moved row becomes current again, so repeated presses carry the same row along.
  setCurrentItem(item);
  if (onReordered) onReordered();
}

void ReorderableList::contextMenuEvent(QContextMenuEvent* event) {
  if (!onMenu) {
    QListWidget::contextMenuEvent(event);
    return;
  }
  event->accept();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // A right click on empty space below the rows opens nothing, as no item lies under it.
    menuOnCurrentRow();
  } else if (QListWidgetItem* under = itemAt(event->pos())) {
    onMenu(*under, event->pos());
  }
}

// Callers must have checked that onMenu is set, since it is called here without a test.
void ReorderableList::menuOnCurrentRow() {
  QListWidgetItem* item = currentItem();
  if (item == nullptr) return;
  // Scrolling comes before measuring, because visualItemRect depends on the scroll position and a
  // row out of view would place the menu outside the viewport.
  scrollToItem(item);
  // At the row's start, half-way down it (a right-to-left menu opens leftwards from there).
  const QRect place = visualItemRect(item);
  const int start = isRightToLeft() ? place.right() - 12 : place.left() + 12;
  onMenu(*item, QPoint(start, place.center().y()));
}

}  // namespace tarnwick::ui::panes
