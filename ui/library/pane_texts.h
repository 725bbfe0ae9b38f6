// Texts and small pieces the library and indexing panes share: their texts in the pane's
// interface language, byte sizes in decimal units, secondary and tertiary text colours, a thin
// divider.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QStackedLayout>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "l10n/placeholders.h"

namespace tarnwick::ui::panes {

// The text of `key` in `locale` (empty: the process's language), arguments in order.
QString text(const std::string& locale, std::string_view key, std::initializer_list<l10n::Argument> arguments = {});
// A plain decimal numeral (no grouping), as counts are passed to the texts.
std::string numeral(std::int64_t value);
// Decimal units ("1.2 MB"), in the interface locale's conventions.
QString byteCount(std::int64_t bytes, const std::string& locale);
// A count with the interface locale's grouping separators ("43,210").
QString groupedCount(std::int64_t value, const std::string& locale);

enum class Tone { primary, secondary, tertiary };
// A label in the caption (or smaller) font and a secondary or tertiary colour.
QLabel* captionLabel(const QString& text, QWidget* parent, Tone tone = Tone::secondary, bool smaller = false);
void setTone(QLabel& label, Tone tone);
QFrame* divider(QWidget* parent);
// Removes every item of `layout`; their widgets are hidden at once and deleted later.
void clearLayout(QLayout& layout);

// The page a pane host shows while the reader is not active: loading, or the failure.
QString waitingText(const std::string& locale, bool failed);

// The stacked layout of a pane host (`host` is its parent widget) with the waiting page as its
// first page; returns the page's label.
QLabel* makeHostStack(QWidget& host, QStackedLayout*& stack);

// A list whose rows the user drags to reorder; `onReordered` runs after every drop.
class ReorderableList final : public QListWidget {
 public:
  std::function<void()> onReordered;
  explicit ReorderableList(QWidget* parent = nullptr);

 protected:
  void dropEvent(QDropEvent* event) override;
};

}  // namespace tarnwick::ui::panes
