// ArticleTextBrowser: the read-only, selectable text widget under the structured text view and
// the plain-text view. On top of QTextBrowser it
// - paints find matches as extra selections (the document is never edited for find or hover),
//   and scrolls the current match to the middle of the view;
// - reports links by their raw href (never through QUrl, which would re-encode them): a click
//   (press and release on the same link without a drag) with the click's own modifiers, and the
//   link under the pointer as it changes, underlining it while the setting asks for it;
// - tells once when the document set last was first painted.
// Links never navigate the widget (openLinks and openExternalLinks are off). It paints no
// background of its own: the text lies on its pane's article paper.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QTextBrowser>
#include <QTextEdit>

class QMenu;

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "find/article_text_search.h"

namespace tarnwick::ui {

class ArticleTextBrowser : public QTextBrowser {
  Q_OBJECT

 public:
  explicit ArticleTextBrowser(QWidget* parent = nullptr);

  struct FindColors {
    QColor other;
    QColor current;
    std::optional<QColor> matchText;  // none: the text keeps its colour
  };
  void setFindColors(FindColors colors) { findColors_ = std::move(colors); }
  // Matches as document positions (UTF-16 units of toRawText()); `currentOrdinal` 1-based.
  void paintMatches(const std::vector<find::TextRange>& ranges, std::int64_t currentOrdinal);
  const QList<QTextEdit::ExtraSelection>& findSelections() const { return findSelections_; }

  void setHoverUnderline(bool on);
  bool hoverUnderline() const { return hoverUnderline_; }
  // Space the article's header covers at the top; the text starts below it.
  void setHeaderInset(int inset);
  // Gives `document` the margins of the current inset (before it is shown: one layout, not two).
  void applyHeaderInset(QTextDocument& document) const;
  // The next paint of the viewport calls onFirstPaint (once).
  void expectPaint() { paintPending_ = true; }

  std::function<void(const QString& href, Qt::KeyboardModifiers modifiers)> onLinkActivated;
  std::function<void(const QString& href)> onLinkHovered;  // empty: the pointer left every link
  std::function<void()> onFirstPaint;
  // Adds the view's own items to the context menu of a right-click on the link `href` (empty:
  // not on a link); the standard items (Copy, Select All) are in it already.
  std::function<void(QMenu& menu, const QString& href)> onContextMenu;
  // Then adds the items for the selected text (called with the selection, empty when none).
  std::function<void(QMenu& menu, const QString& selectedText)> onSelectionMenu;

  // The document range of the link at `position` (consecutive fragments with one href).
  std::optional<std::pair<int, int>> linkRange(int position, const QString& href) const;
  // Clears the hover state (a new document, the pointer left).
  void clearHover();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void applySelections();
  void updateHover(const QPoint& viewportPosition);

  FindColors findColors_;
  QList<QTextEdit::ExtraSelection> findSelections_;
  std::optional<QTextEdit::ExtraSelection> hoverSelection_;
  QString hoveredHref_;
  std::optional<std::pair<int, int>> hoveredRange_;
  bool hoverUnderline_ = true;
  QString pressedHref_;
  QPoint pressedAt_;
  int headerInset_ = 0;
  bool paintPending_ = false;
};

}  // namespace tarnwick::ui
