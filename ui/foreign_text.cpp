#include "ui/foreign_text.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>

namespace tarnwick::ui {
namespace {

// One paragraph of our own holding the escaped text. "pre" keeps every line as given and breaks
// none (a tooltip then has the size of the same text shown plain; Qt's tooltip wraps markup at a
// guessed width otherwise); "pre-wrap" keeps spaces and line breaks and wraps at the width it is
// given.
QString escapedParagraph(const QString& text, bool wrap) {
  if (text.isEmpty()) return {};
  return (wrap ? QStringLiteral("<p style=\"white-space:pre-wrap\">") : QStringLiteral("<p style=\"white-space:pre\">")) +
         text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

void setForeignText(QLabel& label, const QString& text) {
  label.setTextFormat(Qt::PlainText);
  label.setText(text);
}

QLabel* foreignLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  setForeignText(*label, text);
  return label;
}

void setElidedForeignText(QLabel& label, const QString& text, Qt::TextElideMode mode, int width) {
  setForeignText(label, isolated(label.fontMetrics().elidedText(text, mode, width)));
  label.setToolTip(foreignToolTip(text));
}

QString isolated(const QString& text) {
  if (text.isEmpty()) return {};
  return QChar(0x2068) + text + QChar(0x2069);
}

std::string isolated(const std::string& text) {
  if (text.empty()) return {};
  return "\u2068" + text + "\u2069";
}

QString visibleForeignText(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20) {
      shown += QChar(char16_t(0x2400 + u));
    } else if (u == 0x7F) {
      shown += QChar(char16_t(0x2421));
    } else if ((u >= 0x80 && u <= 0x9F) || u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x2028 && u <= 0x202E) ||
               (u >= 0x2066 && u <= 0x2069)) {
      shown += QChar(char16_t(0xFFFD));
    } else {
      shown += c;
    }
  }
  return shown;
}

QString foreignButtonText(const QString& text) {
  QString doubled = text;
  return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString foreignToolTip(const QString& text) { return escapedParagraph(text, false); }

FittedForeignLabel::FittedForeignLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  alignToDirection();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedForeignLabel::setFullText(const QString& text) {
  if (text == full_ && !QLabel::text().isEmpty()) return;
  full_ = text;
  updateGeometry();
  fit();
}

QSize FittedForeignLabel::sizeHint() const {
  const QSize margins(contentsMargins().left() + contentsMargins().right(),
                      contentsMargins().top() + contentsMargins().bottom());
  return QSize(fontMetrics().horizontalAdvance(full_), fontMetrics().height()) + margins;
}

QSize FittedForeignLabel::minimumSizeHint() const { return {std::min(sizeHint().width(), 24), sizeHint().height()}; }

void FittedForeignLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

void FittedForeignLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) fit();
  if (event->type() == QEvent::LayoutDirectionChange) alignToDirection();
}

void FittedForeignLabel::alignToDirection() {
  // A label aligns a text by the text's own direction: a Latin title stood at the left of a
  // Hebrew card. Absolute: the start of the interface's direction.
  const Qt::Alignment start = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
  setAlignment(Qt::AlignAbsolute | start | Qt::AlignVCenter);
}

void FittedForeignLabel::fit() {
  const QString shown = fontMetrics().elidedText(full_, mode_, contentsRect().width());
  if (shown != text()) setText(shown);
  const QString tip = shown == full_ ? QString() : foreignToolTip(full_);
  if (tip != toolTip()) setToolTip(tip);
}

void setForeignMessage(QMessageBox& box, const QString& text, const QString& informative) {
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  // The box's text format does not reach its informative text, whose format Qt guesses.
  box.setInformativeText(escapedParagraph(informative, true));
}

}  // namespace tarnwick::ui
