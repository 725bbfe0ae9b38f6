#include "ui/foreign_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>

#include <algorithm>

#include "text/unicode.h"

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

// `text` with its layout-changing characters made visible, not yet isolated. Every one of them
// is in the Basic Multilingual Plane, so a surrogate passes as it is.
QString visibleCharacters(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (const QChar c : text) shown += QChar(static_cast<char16_t>(text::visibleControl(c.unicode())));
  return shown;
}

// Each half of our sentence around the foreign text's marker; the whole sentence before the
// marker when it has none.
std::pair<QString, QString> around(const QString& sentence, const QString& marker) {
  const qsizetype at = marker.isEmpty() ? -1 : sentence.indexOf(marker);
  if (at < 0) return {sentence, QString()};
  return {sentence.left(at), sentence.mid(at + marker.size())};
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
  setForeignText(label, visibleForeignText(text, label.fontMetrics(), mode, width));
  label.setToolTip(foreignNameToolTip(text));
}

QString isolated(const QString& text) {
  if (text.isEmpty()) return {};
  return QChar(0x2068) + text + QChar(0x2069);
}

std::string isolated(const std::string& text) {
  if (text.empty()) return {};
  return "\u2068" + text + "\u2069";
}

QString visibleForeignText(const QString& text) { return isolated(visibleCharacters(text)); }

std::string visibleForeignText(const std::string& text) { return isolated(text::visibleControls(text)); }

QString visibleForeignText(const QString& text, const QFontMetrics& metrics, Qt::TextElideMode mode, int width) {
  return isolated(metrics.elidedText(visibleCharacters(text), mode, std::max(0, width)));
}

QString foreignNameToolTip(const QString& text) { return foreignToolTip(visibleForeignText(text)); }

QString foreignButtonText(const QString& text) {
  QString doubled = text;
  return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString foreignToolTip(const QString& text) {
  // A line longer than this wraps (Qt lays our markup out at about 80 average characters' width,
  // a long title no longer runs past the screen's edge); shorter lines keep the tooltip the size
  // of the same text shown plain.
  constexpr qsizetype kLongestWholeLine = 60;
  bool wraps = false;
  for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) wraps = wraps || line.size() > kLongestWholeLine;
  return escapedParagraph(text, wraps);
}

FittedForeignLabel::FittedForeignLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  alignToDirection();
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedForeignLabel::setFullText(const QString& text) { setSentence({}, {}, text); }

void FittedForeignLabel::setSentence(const QString& sentence, const QString& marker, const QString& foreign) {
  auto [before, after] = around(sentence, marker);
  if (foreign == full_ && before == before_ && after == after_ && !QLabel::text().isEmpty()) return;
  full_ = foreign;
  before_ = std::move(before);
  after_ = std::move(after);
  updateGeometry();
  fit();
}

void FittedForeignLabel::setHelp(const QString& help) {
  if (help == help_) return;
  help_ = help;
  fit();
}

QString FittedForeignLabel::wholeText() const { return before_ + visibleForeignText(full_) + after_; }

bool FittedForeignLabel::isCut() const { return text() != wholeText(); }

QSize FittedForeignLabel::sizeHint() const {
  const QSize margins(contentsMargins().left() + contentsMargins().right(),
                      contentsMargins().top() + contentsMargins().bottom());
  return QSize(fontMetrics().horizontalAdvance(wholeText()), fontMetrics().height()) + margins;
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
  const QFontMetrics metrics = fontMetrics();
  const int width = contentsRect().width();
  const QString whole = wholeText();
  QString shown = whole;
  if (metrics.horizontalAdvance(whole) > width) {
    // Our words stay whole while the foreign text keeps room for a few characters; past that
    // the sentence is cut at its end.
    const int room = width - metrics.horizontalAdvance(before_ + after_);
    shown = room >= metrics.horizontalAdvance(QStringLiteral("xx\u2026")) || (before_.isEmpty() && after_.isEmpty())
                ? before_ + visibleForeignText(full_, metrics, mode_, room) + after_
                : metrics.elidedText(whole, Qt::ElideRight, std::max(0, width));
  }
  if (shown != text()) setText(shown);
  QString tip;
  if (shown != whole) tip = whole;
  if (!help_.isEmpty()) tip = tip.isEmpty() ? help_ : tip + QLatin1Char('\n') + help_;
  tip = foreignToolTip(tip);
  if (tip != toolTip()) setToolTip(tip);
}

void setForeignMessage(QMessageBox& box, const QString& text, const QString& informative) {
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  // The box's text format does not reach its informative text, whose format Qt guesses.
  box.setInformativeText(escapedParagraph(informative, true));
}

}  // namespace tarnwick::ui
