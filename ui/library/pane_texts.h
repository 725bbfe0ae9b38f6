// Texts and small pieces the library and indexing panes share: their texts in the pane's
// interface language, byte sizes in decimal units, secondary and tertiary text colours, a thin
// divider.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPoint>
#include <QStackedLayout>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "l10n/placeholders.h"

namespace tarnwick::session {
class ReaderCoordinator;
}
namespace tarnwick::ui {
class FittedForeignLabel;
class ReaderStatePage;
}

namespace tarnwick::ui::panes {

// The text of `key` in `locale` (empty: the process's language), arguments in order.
QString text(const std::string& locale, std::string_view key, std::initializer_list<l10n::Argument> arguments = {});
// The form of a counted text for `count` in the language's plural rules (l10n::ModuleTexts::renderCounted).
QString countedText(const std::string& locale, std::string_view key, std::int64_t count,
                    std::initializer_list<l10n::Argument> arguments = {});
// A plain decimal numeral (no grouping), as counts are passed to the texts.
std::string numeral(std::int64_t value);
// Decimal units ("1.2 MB"), in the interface locale's conventions; in a right-to-left language
// isolated (U+2068 … U+2069), so that it reads "1.2 MB" inside any sentence.
QString byteCount(std::int64_t bytes, const std::string& locale);
// A count with the interface locale's grouping separators ("43,210").
QString groupedCount(std::int64_t value, const std::string& locale);

enum class Tone { primary, secondary, tertiary };
// A label in the caption (or smaller) font and a secondary or tertiary colour.
QLabel* captionLabel(const QString& text, QWidget* parent, Tone tone = Tone::secondary, bool smaller = false);
// A caption that gives up width in a row: its text elided (`mode`) to the width the row leaves it,
// the whole text in its tooltip while it is cut (ui/foreign_text.h).
FittedForeignLabel* fittedCaption(QWidget* parent, Tone tone = Tone::secondary, bool smaller = false,
                                  Qt::TextElideMode mode = Qt::ElideRight);
void setTone(QLabel& label, Tone tone);
QFrame* divider(QWidget* parent);
// Removes every item of `layout`; their widgets are hidden at once and deleted later.
void clearLayout(QLayout& layout);

// The stacked layout of a pane host (`host` is its parent widget) with the page it shows while
// the reader is not active (loading, or the failure with "Retry") as its first page.
ReaderStatePage* makeHostStack(QWidget& host, QStackedLayout*& stack,
                               std::shared_ptr<session::ReaderCoordinator> coordinator);

// A list whose rows the user drags to reorder, or moves with the keyboard: Alt+Up and Alt+Down
// move the selected row (or the current one) a place up or down. `onReordered` runs after every
// drop and every move. withMoveKeys(text) is `text` followed by the two keys, for tooltips.
class ReorderableList final : public QListWidget {
 public:
  std::function<void()> onReordered;
  // Space on the current row (the list is one Tab stop; its rows' controls are reached by keys).
  std::function<void(QListWidgetItem&)> onSpace;
  // The context menu of a row: the current one for the Menu key or Shift+F10, the one under the
  // pointer for a right click; `at` is where the menu opens, in the viewport's coordinates.
  std::function<void(QListWidgetItem&, QPoint at)> onMenu;
  explicit ReorderableList(QWidget* parent = nullptr);
  static QString withMoveKeys(const QString& text);

 protected:
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void menuOnCurrentRow();
};

}  // namespace tarnwick::ui::panes
