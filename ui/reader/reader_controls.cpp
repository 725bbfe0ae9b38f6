/*
 * Puts texts and symbols on the reader's controls and shares out the width of a row. A symbol
 * button keeps its symbol's name and tone as dynamic properties, and a single function reads them
 * back to draw the icon for the current icon style and layout direction. The first drawing, a
 * change of style and an explicit refresh therefore give the same picture. An emptied name marks a
 * button that has gone over to a plain symbol, which that function leaves alone.
 */
#include "ui/reader/reader_controls.h"

#include "ui/qt_text.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

#include <QRegularExpression>
#include <QTextDocument>

#include "l10n/reader_l10n.h"
#include "lookup/lookup_view_model.h"
#include "ui/reader/icon_style.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::ui {


QString readerText(const lookup::LookupViewModel& vm, std::string_view key,
                   std::initializer_list<l10n::Argument> arguments) {
  // An empty published locale is handed on as no locale at all, not as an empty name.
  const std::string locale = vm.published().uiLocale.get();
  const std::vector<l10n::Argument> args(arguments);
  return qs(l10n::ReaderL10n::render(key, args, locale.empty() ? std::nullopt : std::optional<std::string>(locale)));
}

QString toolTipWithKey(const QString& label, const QKeySequence& key) {
  if (key.isEmpty()) return label;
  return label + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QStringLiteral(")");
}

QString withoutMnemonic(const QString& title) {
  // The appended form goes first, brackets and all: the loop below drops just the ampersand and
  // would leave "(E)" behind.
  static const QRegularExpression appended(QStringLiteral("\\(&[^&]\\)$"));
  QString text = title;
  text.remove(appended);
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // Skips the ampersand and keeps what follows it, so "&&" gives "&"; an ampersand at the very
    // end has nothing to mark and stays.
    if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

void setAdaptiveLabel(QWidget& control, const QString& label, const QKeySequence& key) {
  control.setToolTip(toolTipWithKey(label, key));
  control.setAccessibleName(label);
}

std::vector<double> fitWidths(const std::vector<WidthMetric>& metrics, double available) {
  std::vector<double> widths;
  if (metrics.empty()) return widths;
  const double total =
      std::accumulate(metrics.begin(), metrics.end(), 0.0, [](double s, const WidthMetric& m) { return s + m.natural; });
  if (available >= total) {
    for (const auto& m : metrics) widths.push_back(m.natural);
    return widths;
  }
  // Widths 100 (min 60) and 50 (min 40) in 120: the overflow is 30 and the slack 50, so they give
  // up 24 and 6 and become 76 and 44.
  const double overflow = total - available;
  const double slack = std::accumulate(metrics.begin(), metrics.end(), 0.0,
                                       [](double s, const WidthMetric& m) { return s + (m.natural - m.min); });
  // Without slack each share is zero as well; the floor of 1 keeps the division from being 0 / 0.
  const double divisor = std::max(slack, 1.0);
  for (const auto& m : metrics) widths.push_back(std::max(m.min, m.natural - overflow * (m.natural - m.min) / divisor));
  return widths;
}

QToolButton* makeSymbolButton(const QString& symbol, QWidget* parent, const char* objectName, SymbolTone tone) {
  auto* button = new QToolButton(parent);
  if (objectName) button->setObjectName(objectName);
  button->setAutoRaise(true);  // flat: the hover highlight instead of a panel
  // Tab reaches the button but a click does not focus it. Together with auto-raise this also makes
  // ReaderButtonStyle::sizeFromContents keep room for the focus ring.
  button->setFocusPolicy(Qt::TabFocus);
  button->setCursor(Qt::PointingHandCursor);
  setButtonSymbol(*button, symbol, tone);
  return button;
}

QString directedSymbol(const QString& symbol, Qt::LayoutDirection direction) {
  if (direction != Qt::RightToLeft) return symbol;
  if (symbol == QLatin1String("chevron.backward")) return QStringLiteral("chevron.forward");
  if (symbol == QLatin1String("chevron.forward")) return QStringLiteral("chevron.backward");
  if (symbol == QLatin1String("arrow.right")) return QStringLiteral("arrow.left");
  return symbol;
}

namespace {
void showButtonSymbol(QToolButton& button) {
  const QString symbol = button.property("readerSymbol").toString();
  if (symbol.isEmpty()) return;  // a plain symbol now
  const int side = IconStyle::shared().playful() ? 20 : 16;
  button.setIconSize(QSize(side, side));
  button.setIcon(ReaderSymbols::buttonIcon(directedSymbol(symbol, button.layoutDirection()),
                                           static_cast<SymbolTone>(button.property("readerSymbolTone").toInt())));
}
}  // namespace

void setButtonSymbol(QToolButton& button, const QString& symbol, SymbolTone tone) {
  // The name is stored unturned and turned at each drawing, so a later change of direction starts
  // from the original symbol.
  button.setProperty("readerSymbol", symbol);
  button.setProperty("readerSymbolTone", static_cast<int>(tone));
  button.setToolButtonStyle(Qt::ToolButtonIconOnly);
  // One connection per button, however often its symbol changes. The button is the context object,
  // so the connection ends with it and the captured reference is not used afterwards.
  if (!button.property("readerSymbolWatch").toBool()) {
    button.setProperty("readerSymbolWatch", true);
    QObject::connect(&IconStyle::shared(), &IconStyle::changed, &button, [&button] { showButtonSymbol(button); });
  }
  showButtonSymbol(button);
}

void setPlainSymbol(QToolButton& button, const QString& symbol, SymbolTone tone) {
  // Emptied so that the style watch, which stays connected, does not draw the former button symbol
  // over this one.
  button.setProperty("readerSymbol", QString());
  button.setIcon(ReaderSymbols::icon(symbol, tone));
  button.setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void refreshSymbol(QToolButton& button) { showButtonSymbol(button); }

}  // namespace tarnwick::ui
