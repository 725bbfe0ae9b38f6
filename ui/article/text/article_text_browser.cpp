/*
 * Turns mouse and paint events of a text widget into callbacks for clicked links, the hovered link
 * and the first paint, and colours find matches and the hovered link without touching the
 * document. A pointer position goes through anchorAt() to an href, and updateHover() with
 * linkRange() turns that into the text range to underline. Find and hover each keep their own
 * selections, which applySelections() joins whenever either changes. A click is pieced together
 * from two events: the press stores href and place, and the release compares them with its own.
 */
#include "ui/article/text/article_text_browser.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>

#include <memory>

namespace tarnwick::ui {

ArticleTextBrowser::ArticleTextBrowser(QWidget* parent) : QTextBrowser(parent) {
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setFrameShape(QFrame::NoFrame);
  // The article lies on its pane's paper (the article background), not on a base colour of its own.
  viewport()->setAutoFillBackground(false);
  // Without tracking, Qt sends move events just while a button is held, and the hover would not
  // follow a free pointer.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
  findColors_ = {QColor(0xff, 0xf2, 0xa8), QColor(0xff, 0x9a, 0x3d), QColor(28, 28, 30)};
}

// Replaces the earlier matches. The ordinal counts positions in `ranges`, skipped ones included: 2
// marks ranges[1], and 0 marks none, because i + 1 starts at 1.
void ArticleTextBrowser::paintMatches(const std::vector<find::TextRange>& ranges, std::int64_t currentOrdinal) {
  findSelections_.clear();
  const int length = document()->characterCount();
  std::optional<QTextCursor> current;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto& r = ranges[i];
    // characterCount() includes the final paragraph separator: for "abc" it is 4, so a range
    // ending at 3 is kept and one ending at 4 is skipped. Empty ranges are skipped too.
    if (r.begin >= r.end || r.end >= static_cast<std::size_t>(length)) continue;  // beyond the text
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(document());
    selection.cursor.setPosition(static_cast<int>(r.begin));
    selection.cursor.setPosition(static_cast<int>(r.end), QTextCursor::KeepAnchor);
    const bool isCurrent = static_cast<std::int64_t>(i) + 1 == currentOrdinal;
    selection.format.setBackground(isCurrent ? findColors_.current : findColors_.other);
    if (findColors_.matchText) selection.format.setForeground(*findColors_.matchText);
    if (isCurrent) current = selection.cursor;
    findSelections_.push_back(selection);
  }
  applySelections();
  if (current) {
    // The cursor stands at the end of the match, and its rectangle is in viewport coordinates. A
    // match already in view does not scroll. Otherwise, with the bar at 100, the box centred at
    // 700 and a view 400 high, the new value is 100 + 700 - 200 = 600.
    const QRect box = cursorRect(*current);
    const QRect view = viewport()->rect();
    if (!view.contains(box)) {
      verticalScrollBar()->setValue(verticalScrollBar()->value() + box.center().y() - view.height() / 2);
    }
  }
}

void ArticleTextBrowser::applySelections() {
  // setExtraSelections() replaces the whole list, so both kinds are handed over together; setting
  // one alone would erase the other.
  QList<QTextEdit::ExtraSelection> all = findSelections_;
  if (hoverSelection_) all.push_back(*hoverSelection_);
  setExtraSelections(all);
}

void ArticleTextBrowser::setHoverUnderline(bool on) {
  hoverUnderline_ = on;
  // Switching off removes an underline on show at once. The hovered link and its range are kept,
  // as the link is still reported.
  if (!on && hoverSelection_) {
    hoverSelection_.reset();
    applySelections();
  }
}

void ArticleTextBrowser::setHeaderInset(int inset) {
  headerInset_ = std::max(inset, 0);
  applyHeaderInset(*document());
}

void ArticleTextBrowser::applyHeaderInset(QTextDocument& document) const {
  QTextFrameFormat format = document.rootFrame()->frameFormat();
  // The inset comes on top of the normal 8 px: an inset of 40 gives a top margin of 48, and a
  // negative one counts as 0.
  format.setTopMargin(headerInset_ + 8);
  format.setBottomMargin(8);
  format.setLeftMargin(4);
  format.setRightMargin(4);
  document.rootFrame()->setFrameFormat(format);
}

// Searches the one block that holds `position` and gives nothing when no run of `href` touches it.
// A link may be split into several fragments, for instance where part of it is bold, so adjoining
// fragments with the same href are joined.
std::optional<std::pair<int, int>> ArticleTextBrowser::linkRange(int position, const QString& href) const {
  const QTextBlock block = document()->findBlock(position);
  if (!block.isValid()) return std::nullopt;
  std::optional<std::pair<int, int>> found;
  std::optional<std::pair<int, int>> run;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!fragment.isValid()) continue;
    const int start = fragment.position();
    const int end = start + fragment.length();
    if (fragment.charFormat().anchorHref() == href) {
      // With fragments 10–14 and 14–20 of one href and position 12, `found` is first 10–14; the
      // loop goes on, and the joined run replaces it with 10–20.
      run = run && run->second == start ? std::make_pair(run->first, end) : std::make_pair(start, end);
      // Both ends count as inside, because the cursor position nearest to a pointer over the last
      // character can be the one after it.
      if (run->first <= position && position <= run->second) found = run;
    } else {
      run.reset();
    }
  }
  return found;
}

void ArticleTextBrowser::clearHover() {
  // Noted before the href is cleared, so that the empty report goes out just when a link had been
  // reported. The callback comes last, when the hover state is already reset.
  const bool hadHref = !hoveredHref_.isEmpty();
  hoveredHref_.clear();
  hoveredRange_.reset();
  viewport()->setCursor(Qt::IBeamCursor);
  if (hoverSelection_) {
    hoverSelection_.reset();
    applySelections();
  }
  if (hadHref && onLinkHovered) onLinkHovered(QString());
}

void ArticleTextBrowser::updateHover(const QPoint& position) {
  const QString href = anchorAt(position);
  if (href.isEmpty()) {
    clearHover();
    return;
  }
  viewport()->setCursor(Qt::PointingHandCursor);
  const int at = cursorForPosition(position).position();
  const auto range = linkRange(at, href);
  if (href != hoveredHref_) {
    hoveredHref_ = href;
    if (onLinkHovered) onLinkHovered(href);
  }
  // The range is compared apart from the href, since one target may be linked from two places:
  // moving between them shifts the underline without a second report. Leaving early on an equal
  // range saves setting the selections at each mouse move.
  if (range == hoveredRange_) return;
  hoveredRange_ = range;
  hoverSelection_.reset();
  if (hoverUnderline_ && range) {
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(document());
    selection.cursor.setPosition(range->first);
    selection.cursor.setPosition(range->second, QTextCursor::KeepAnchor);
    selection.format.setFontUnderline(true);
    hoverSelection_ = selection;
  }
  applySelections();
}

void ArticleTextBrowser::mousePressEvent(QMouseEvent* event) {
  // A press with another button stores an empty href, which no release can match.
  pressedHref_ = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
  pressedAt_ = event->position().toPoint();
  QTextBrowser::mousePressEvent(event);
}

void ArticleTextBrowser::mouseMoveEvent(QMouseEvent* event) {
  QTextBrowser::mouseMoveEvent(event);
  updateHover(event->position().toPoint());
}

void ArticleTextBrowser::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const QString href = event->button() == Qt::LeftButton ? anchorAt(at) : QString();
  // Dragging to select text may start and end on the same link; the distance check keeps that from
  // opening it.
  const bool click = !href.isEmpty() && href == pressedHref_ &&
                     (at - pressedAt_).manhattanLength() < QApplication::startDragDistance();
  pressedHref_.clear();
  QTextBrowser::mouseReleaseEvent(event);
  // The callback runs once the base class is done with the release. The href was read beforehand,
  // so it does not depend on what that handling changes.
  if (click && onLinkActivated) onLinkActivated(href, event->modifiers());
}

void ArticleTextBrowser::leaveEvent(QEvent* event) {
  QTextBrowser::leaveEvent(event);
  clearHover();
}

void ArticleTextBrowser::contextMenuEvent(QContextMenuEvent* event) {
  // The standard menu of a read-only text: Copy, Copy Link Location, Select All.
  std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
  if (onContextMenu) onContextMenu(*menu, anchorAt(event->pos()));
  // The selection as the user sees it: paragraph separators as line breaks.
  QString selected = textCursor().selectedText();
  selected.replace(QChar(0x2029), QLatin1Char('\n'));
  if (onSelectionMenu) onSelectionMenu(*menu, selected);
  // The caller owns the standard menu. exec() returns when the menu has closed, and the menu is
  // deleted after that.
  menu->exec(event->globalPos());
}

void ArticleTextBrowser::paintEvent(QPaintEvent* event) {
  QTextBrowser::paintEvent(event);
  if (paintPending_) {
    // Cleared before the callback, so that an expectPaint() made from within it holds for the next
    // paint.
    paintPending_ = false;
    if (onFirstPaint) onFirstPaint();
  }
}

}  // namespace tarnwick::ui
