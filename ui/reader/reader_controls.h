// Small pieces the reader's views share: interface texts in the reader's language, the tooltip
// of an icon-only control naming its key in the desktop's own key names, the width-fitting
// rule of rows of controls, and the reader's symbol buttons.
#pragma once

#include <QKeySequence>
#include <QString>
#include <QToolButton>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/placeholders.h"
#include "ui/qt_text.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::lookup {
class LookupViewModel;
}

namespace tarnwick::ui {

// The reader's text `key` in the view model's interface language.
QString readerText(const lookup::LookupViewModel& vm, std::string_view key,
                   std::initializer_list<l10n::Argument> arguments = {});

// "Label (Ctrl+F)": the key in the desktop's native names; the label alone without a key.
QString toolTipWithKey(const QString& label, const QKeySequence& key);
// A menu title as a word of a sentence: without its Alt mnemonic ("&Edit" → "Edit", "編集(&E)" →
// "編集"; "&&" stands for "&").
QString withoutMnemonic(const QString& title);
// Sets the tooltip and the accessible name of an icon-only control (its label stays its name).
void setAdaptiveLabel(QWidget& control, const QString& label, const QKeySequence& key = {});

// One control's widths: whole, and the narrowest it may take.
struct WidthMetric {
  double natural = 0;
  double min = 0;
};
// Shrinks every width in proportion to what it can give up so that the row fits `available`;
// none goes below its minimum (so the result is wider than `available` when the minimums do not
// fit); widths that fit come back unchanged.
std::vector<double> fitWidths(const std::vector<WidthMetric>& metrics, double available);

// The symbol to draw for `symbol` in a `direction` window: the ones that point along the reading
// direction (back, forward, submit) turn round in a right-to-left window.
QString directedSymbol(const QString& symbol, Qt::LayoutDirection direction);

// A flat tool button showing the button symbol `symbol` (classic or playful as the icon style
// says: ReaderSymbols::buttonIcon), with the hover highlight of the reader, turned for the
// button's layout direction.
QToolButton* makeSymbolButton(const QString& symbol, QWidget* parent, const char* objectName = nullptr,
                              SymbolTone tone = SymbolTone::primary);
// Puts the button symbol `symbol` on `button`; its icon is 16 px in the classic style and 20 px
// in the playful one, and follows a change of style.
void setButtonSymbol(QToolButton& button, const QString& symbol, SymbolTone tone = SymbolTone::primary);
// Puts the plain symbol `symbol` (ReaderSymbols::icon, whatever the icon style) on `button`, icon only.
void setPlainSymbol(QToolButton& button, const QString& symbol, SymbolTone tone = SymbolTone::primary);
// Shows a symbol button's symbol again, turned for its layout direction (after a palette, style
// or direction change).
void refreshSymbol(QToolButton& button);

}  // namespace tarnwick::ui
