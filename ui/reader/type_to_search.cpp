/*
 * Sits in the application's event stream, where eventFilter drops the cases that can't concern the
 * field, then leaves the choice to shouldRedirect, which keeps no state of its own. A redirected
 * key press is consumed and a copy goes to the field. Nothing is redirected until
 * setEnabled(true), or once the window or the field is destroyed.
 */
#include "ui/reader/type_to_search.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ui/article/article_view.h"

namespace tarnwick::ui {

TypeToSearch::TypeToSearch(QWidget* window, QLineEdit* field, QObject* parent)
    : QObject(parent), window_(window), field_(field) {
  qApp->installEventFilter(this);
}

TypeToSearch::~TypeToSearch() { qApp->removeEventFilter(this); }

bool TypeToSearch::shouldRedirect(const QString& text, Qt::KeyboardModifiers modifiers, QWidget* focus) {
  if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (text.isEmpty()) return false;
  for (const QChar c : text) {
    // One unprintable character rejects the whole text: Return arrives as "\r" and stays with the
    // focused widget.
    if (!c.isPrint() || c.category() == QChar::Other_PrivateUse) return false;
  }
  // The nearest ancestor that has the property decides, before the widget type checks below are
  // reached; the walk ends at the window.
  for (QWidget* w = focus; w; w = w->parentWidget()) {
    const QVariant editable = w->property(kEditableFocusProperty);
    if (editable.isValid()) return !editable.toBool();  // an article page decides for itself
    if (w->isWindow()) break;
  }
  if (!focus) return true;
  if (auto* line = qobject_cast<QLineEdit*>(focus)) return line->isReadOnly();
  if (auto* edit = qobject_cast<QTextEdit*>(focus)) return edit->isReadOnly();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(focus)) return edit->isReadOnly();
  if (qobject_cast<QAbstractItemView*>(focus) || qobject_cast<QAbstractButton*>(focus) ||
      qobject_cast<QComboBox*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
      qobject_cast<QAbstractSlider*>(focus)) {
    return false;
  }
  // A read-only text browser's viewport or any other widget: the typing goes to the search.
  return true;
}

bool TypeToSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || resending_ || !enabled_ || !window_ || !field_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != window_ || !window_->isActiveWindow()) return false;
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
  QWidget* focus = QApplication::focusWidget();
  if (focus == field_ || widget == field_) return false;
  // Qt offers an ignored key press to each parent in turn, and this filter sees every offer;
  // without this test a parent's turn could redirect a key the focus widget had already been
  // given.
  if (widget != focus && focus) return false;  // the event's first delivery only
  auto* key = static_cast<QKeyEvent*>(event);
  if (!shouldRedirect(key->text(), key->modifiers(), focus) || !field_->isEnabled()) return false;
  field_->setFocus(Qt::ShortcutFocusReason);  // selects the text: the typing replaces it
  if (didFocus) didFocus();
  QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                 static_cast<ushort>(key->count()));
  // sendEvent passes through this same filter, so the flag lets the copy through.
  resending_ = true;
  QApplication::sendEvent(field_, &copy);
  resending_ = false;
  // Stops the original press, which would otherwise also reach the old focus widget.
  return true;
}

}  // namespace tarnwick::ui
