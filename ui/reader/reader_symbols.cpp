/*
 * Turns symbol names into icons that are drawn when they are needed. A name selects an SVG body,
 * svg() puts the ink colour into it, and an icon engine renders it at the requested size, choosing
 * the ink from the palette, the tone and the icon's mode at that moment. Because no finished
 * pixmap is kept here, an icon without a palette of its own follows a theme change at its next
 * drawing. Button icons take a second path: while the shared icon style is playful they are drawn
 * from artwork instead of the SVG.
 */
#include "ui/reader/reader_symbols.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <map>

#include "ui/reader/icon_style.h"
#include "ui/reader/playful_artwork.h"

namespace tarnwick::ui {

namespace {

// Bodies of 24 × 24 drawings; "INK" is replaced by the colour. Our own drawings (the project's
// licence), stroke-based like the desktop's symbolic icons.
const std::map<QString, const char*>& drawings() {
  // Built once, at the first call. Each body is a fragment without the svg element, which svg()
  // adds. "INK" is replaced wherever it occurs, so it may stand only where a colour belongs; marks
  // that must stay white on a filled shape are written as #ffffff.
  static const std::map<QString, const char*> table = {
      {"magnifyingglass",
       R"(<circle cx="10" cy="10" r="6" fill="none" stroke="INK" stroke-width="2"/>)"
       R"(<path d="M14.5 14.5 L20 20" stroke="INK" stroke-width="2.5" stroke-linecap="round"/>)"},
      {"plus.magnifyingglass",
       R"(<circle cx="10" cy="10" r="6" fill="none" stroke="INK" stroke-width="2"/>)"
       R"(<path d="M14.5 14.5 L20 20" stroke="INK" stroke-width="2.5" stroke-linecap="round"/>)"
       R"(<path d="M7 10 H13 M10 7 V13" stroke="INK" stroke-width="1.8" stroke-linecap="round"/>)"},
      {"minus.magnifyingglass",
       R"(<circle cx="10" cy="10" r="6" fill="none" stroke="INK" stroke-width="2"/>)"
       R"(<path d="M14.5 14.5 L20 20" stroke="INK" stroke-width="2.5" stroke-linecap="round"/>)"
       R"(<path d="M7 10 H13" stroke="INK" stroke-width="1.8" stroke-linecap="round"/>)"},
      {"text.magnifyingglass",
       R"(<path d="M3 5 H14 M3 9 H9 M3 13 H8" stroke="INK" stroke-width="1.8" stroke-linecap="round"/>)"
       R"(<circle cx="15" cy="14" r="4" fill="none" stroke="INK" stroke-width="1.8"/>)"
       R"(<path d="M18 17 L21 20" stroke="INK" stroke-width="2.2" stroke-linecap="round"/>)"},
      {"doc.text.magnifyingglass",
       R"(<path d="M5 2.5 H13 L18 7.5 V11 M5 2.5 V21.5 H11" fill="none" stroke="INK" stroke-width="1.6" stroke-linejoin="round"/>)"
       R"(<path d="M8 8 H12 M8 11.5 H12 M8 15 H10" stroke="INK" stroke-width="1.4" stroke-linecap="round"/>)"
       R"(<circle cx="16" cy="16" r="3.5" fill="none" stroke="INK" stroke-width="1.7"/>)"
       R"(<path d="M18.6 18.6 L21.5 21.5" stroke="INK" stroke-width="2" stroke-linecap="round"/>)"},
      {"book",
       R"(<path d="M12 6 C9.5 4.5 6.5 4 3 4.5 V19 C6.5 18.5 9.5 19 12 20.5 C14.5 19 17.5 18.5 21 19 V4.5 C17.5 4 14.5 4.5 12 6 Z" fill="none" stroke="INK" stroke-width="1.7" stroke-linejoin="round"/>)"
       R"(<path d="M12 6 V20.5" stroke="INK" stroke-width="1.5"/>)"},
      {"book.closed",
       R"(<path d="M6 3 H18 V21 H6 C5 21 4.5 20.2 4.5 19.5 V4.5 C4.5 3.7 5.2 3 6 3 Z" fill="none" stroke="INK" stroke-width="1.7" stroke-linejoin="round"/>)"
       R"(<path d="M8 3 V21" stroke="INK" stroke-width="1.5"/>)"},
      // The format symbols of the link menu's dictionary choices (dict::iconSystemName).
      {"doc.text",
       R"(<path d="M5.5 2.5 H14 L18.5 7 V21.5 H5.5 Z" fill="none" stroke="INK" stroke-width="1.6" stroke-linejoin="round"/>)"
       R"(<path d="M14 2.5 V7 H18.5" fill="none" stroke="INK" stroke-width="1.4" stroke-linejoin="round"/>)"
       R"(<path d="M8.5 11 H15.5 M8.5 14.5 H15.5 M8.5 18 H12.5" stroke="INK" stroke-width="1.5" stroke-linecap="round"/>)"},
      {"doc.richtext",
       R"(<path d="M5.5 2.5 H14 L18.5 7 V21.5 H5.5 Z" fill="none" stroke="INK" stroke-width="1.6" stroke-linejoin="round"/>)"
       R"(<path d="M14 2.5 V7 H18.5" fill="none" stroke="INK" stroke-width="1.4" stroke-linejoin="round"/>)"
       R"(<path d="M8.5 8.5 H12" stroke="INK" stroke-width="2.2" stroke-linecap="round"/>)"
       R"(<path d="M8.5 12.5 V17.5 H12.5 L10.5 14.5 Z" fill="INK"/>)"
       R"(<path d="M14 12.5 H15.5 M14 15 H15.5 M8.5 19.5 H15.5" stroke="INK" stroke-width="1.3" stroke-linecap="round"/>)"},
      {"doc.plaintext",
       R"(<path d="M5.5 2.5 H14 L18.5 7 V21.5 H5.5 Z" fill="none" stroke="INK" stroke-width="1.6" stroke-linejoin="round"/>)"
       R"(<path d="M14 2.5 V7 H18.5" fill="none" stroke="INK" stroke-width="1.4" stroke-linejoin="round"/>)"
       R"(<path d="M8.5 10 H15.5 M8.5 12.75 H15.5 M8.5 15.5 H15.5 M8.5 18.25 H15.5" stroke="INK" stroke-width="1.1" stroke-linecap="round"/>)"},
      {"globe",
       R"(<circle cx="12" cy="12" r="9" fill="none" stroke="INK" stroke-width="1.7"/>)"
       R"(<ellipse cx="12" cy="12" rx="4" ry="9" fill="none" stroke="INK" stroke-width="1.4"/>)"
       R"(<path d="M3 12 H21 M4.6 7.5 H19.4 M4.6 16.5 H19.4" stroke="INK" stroke-width="1.3"/>)"},
      {"chevron.backward", R"(<path d="M15 5 L8 12 L15 19" fill="none" stroke="INK" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"chevron.forward", R"(<path d="M9 5 L16 12 L9 19" fill="none" stroke="INK" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"chevron.left", R"(<path d="M15 5 L8 12 L15 19" fill="none" stroke="INK" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"chevron.right", R"(<path d="M9 5 L16 12 L9 19" fill="none" stroke="INK" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"circle.lefthalf.filled",
       R"(<circle cx="12" cy="12" r="8.5" fill="none" stroke="INK" stroke-width="1.8"/>)"
       R"(<path d="M12 3.5 A8.5 8.5 0 0 0 12 20.5 Z" fill="INK"/>)"},
      {"chevron.up", R"(<path d="M5 15 L12 8 L19 15" fill="none" stroke="INK" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"chevron.down", R"(<path d="M5 9 L12 16 L19 9" fill="none" stroke="INK" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"xmark", R"(<path d="M6 6 L18 18 M18 6 L6 18" stroke="INK" stroke-width="2.2" stroke-linecap="round"/>)"},
      {"xmark.circle.fill",
       R"(<circle cx="12" cy="12" r="9" fill="INK" fill-opacity="0.55"/>)"
       R"(<path d="M8.5 8.5 L15.5 15.5 M15.5 8.5 L8.5 15.5" stroke="#ffffff" stroke-width="2" stroke-linecap="round"/>)"},
      {"arrow.right", R"(<path d="M4 12 H19 M13 6 L19 12 L13 18" fill="none" stroke="INK" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"arrow.left", R"(<path d="M20 12 H5 M11 6 L5 12 L11 18" fill="none" stroke="INK" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"square.stack.3d.up",
       R"(<path d="M12 3 L20 7.5 L12 12 L4 7.5 Z" fill="none" stroke="INK" stroke-width="1.6" stroke-linejoin="round"/>)"
       R"(<path d="M4 12 L12 16.5 L20 12 M4 16.5 L12 21 L20 16.5" fill="none" stroke="INK" stroke-width="1.6" stroke-linejoin="round"/>)"},
      {"bolt.fill", R"(<path d="M13.5 2 L5 13.5 H11 L10 22 L19 10 H13 Z" fill="INK"/>)"},
      {"checkmark.circle",
       R"(<circle cx="12" cy="12" r="9" fill="none" stroke="INK" stroke-width="1.8"/>)"
       R"(<path d="M7.5 12.5 L10.5 15.5 L16.5 9" fill="none" stroke="INK" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"exclamationmark.triangle.fill",
       R"(<path d="M12 3 L22 20.5 H2 Z" fill="INK" stroke="INK" stroke-width="1.5" stroke-linejoin="round"/>)"
       R"(<path d="M12 9 V14.5" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="17.5" r="1.3" fill="#ffffff"/>)"},
      {"clock.arrow.circlepath",
       R"(<path d="M4.5 12 A7.5 7.5 0 1 0 7 6.4" fill="none" stroke="INK" stroke-width="1.8" stroke-linecap="round"/>)"
       R"(<path d="M3.5 4.5 V8.5 H7.5" fill="none" stroke="INK" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"
       R"(<path d="M12 8 V12.5 L15 14.5" fill="none" stroke="INK" stroke-width="1.8" stroke-linecap="round"/>)"},
      {"clock",
       R"(<circle cx="12" cy="12" r="8.5" fill="none" stroke="INK" stroke-width="1.8"/>)"
       R"(<path d="M12 7 V12.5 L15.5 14.5" fill="none" stroke="INK" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)"},
      {"wand.and.stars",
       R"(<path d="M4 20 L15 9" stroke="INK" stroke-width="2.2" stroke-linecap="round"/>)"
       R"(<path d="M14 6.5 L17.5 10" stroke="INK" stroke-width="2.2" stroke-linecap="round"/>)"
       R"(<path d="M18 2.5 L18.8 4.7 L21 5.5 L18.8 6.3 L18 8.5 L17.2 6.3 L15 5.5 L17.2 4.7 Z" fill="INK"/>)"
       R"(<path d="M8 3 L8.5 4.5 L10 5 L8.5 5.5 L8 7 L7.5 5.5 L6 5 L7.5 4.5 Z" fill="INK"/>)"
       R"(<path d="M19.5 13 L20 14.5 L21.5 15 L20 15.5 L19.5 17 L19 15.5 L17.5 15 L19 14.5 Z" fill="INK"/>)"},
      {"gearshape.2.fill",
       R"(<circle cx="9" cy="10" r="5.2" fill="none" stroke="INK" stroke-width="3" stroke-dasharray="2.2 1.9"/>)"
       R"(<circle cx="9" cy="10" r="2.6" fill="none" stroke="INK" stroke-width="2.4"/>)"
       R"(<circle cx="17" cy="17" r="3.6" fill="none" stroke="INK" stroke-width="2.4" stroke-dasharray="1.6 1.4"/>)"
       R"(<circle cx="17" cy="17" r="2.4" fill="INK"/>)"},
  };
  return table;
}

// The group matters only for the tones read from the palette; white, purple and blue are the same
// in every theme and state.
QColor inkFor(const QPalette& palette, SymbolTone tone, QPalette::ColorGroup group) {
  switch (tone) {
    case SymbolTone::secondary: {
      // Text colour at 60 % opacity, so it recedes on light and dark windows alike. The alpha
      // leaves here inside the colour and is turned into an SVG attribute by svg().
      QColor c = palette.color(group, QPalette::WindowText);
      c.setAlphaF(0.6);
      return c;
    }
    case SymbolTone::accent: return palette.color(group, QPalette::Highlight);
    case SymbolTone::white: return QColor(Qt::white);
    case SymbolTone::teal:
      // The window's lightness picks the shade that stands out: a window of #202020 has lightness
      // 32 and gets the bright teal, one of #f0f0f0 has 240 and gets the dark one.
      return palette.color(group, QPalette::Window).lightness() < 128 ? QColor::fromRgbF(0.35f, 0.85f, 0.84f)
                                                                       : QColor::fromRgbF(0.0f, 0.4f, 0.43f);
    case SymbolTone::purple: return QColor(160, 80, 220);
    case SymbolTone::blue: return QColor(30, 124, 242);
    // Primary shares the return below the switch. With no default case, a compiler that checks
    // enum switches can point out a newly added tone.
    case SymbolTone::primary: break;
  }
  return palette.color(group, QPalette::ButtonText);
}

// The playful artwork, grey at 40 % when disabled.
QPixmap renderArtwork(const QString& name, const QSize& size, qreal ratio, bool disabled) {
  // The artwork is asked for by one edge length in device pixels, taken from the longer side and
  // rounded up so that it is not too small: 18 at a ratio of 1.25 is 22.5 and becomes 23.
  QImage image = PlayfulArtwork::image(name, static_cast<int>(std::ceil(std::max(size.width(), size.height()) * ratio)));
  if (disabled) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(line[x]);  // premultiplied: grey stays within the alpha
        // Colour and alpha shrink by the same factor, which keeps the pixel valid as
        // premultiplied: grey 200 at alpha 255 becomes 80 at alpha 102. Multiplying before
        // dividing avoids an integer 4 / 10, which would be 0.
        line[x] = qRgba(grey * 4 / 10, grey * 4 / 10, grey * 4 / 10, qAlpha(line[x]) * 4 / 10);
      }
    }
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  // Tells Qt that the pixels are denser than the layout, so the image keeps its logical size and
  // is not drawn enlarged.
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

// Draws one symbol in device pixels: a size of 24 × 24 at a ratio of 2 gives a pixmap of 48 × 48,
// while the painter still works in 24 × 24 logical units.
QPixmap render(const QString& name, const QColor& ink, const QSize& size, qreal ratio) {
  QSvgRenderer renderer(ReaderSymbols::svg(name, ink));
  QPixmap pixmap(size * ratio);
  // Set before the painter is opened, since the painter takes its scale from the pixmap.
  pixmap.setDevicePixelRatio(ratio);
  // A new QPixmap has undefined contents, so without this the area around the strokes could show
  // stray pixels.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

// Renders at the asked size (crisp at any size and scale) in the ink of the asked mode.
class SymbolEngine final : public QIconEngine {
 public:
  // With explicitPalette false the stored palette is ignored and the application's is read at each
  // drawing. followsStyle lets the playful artwork replace the drawing.
  SymbolEngine(QString name, QPalette palette, SymbolTone tone, bool explicitPalette, bool followsStyle = false)
      : name_(std::move(name)), palette_(std::move(palette)), tone_(tone), explicit_(explicitPalette),
        followsStyle_(followsStyle) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // The ratio of the device being painted on keeps the symbol sharp on a scaled screen; without
    // a device it falls back to 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(rect, pixmapFor(rect.size(), mode, state, ratio));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    // The size is taken as the pixel size here, with no screen ratio applied.
    return pixmapFor(size, mode, state, 1.0);
  }
  // QIcon clones its engine when a shared icon is about to be changed. All five values have to go
  // along, or the copy would lose its palette rule or its link to the icon style.
  QIconEngine* clone() const override { return new SymbolEngine(name_, palette_, tone_, explicit_, followsStyle_); }

 private:
  // The state has no name because it is not used: a checked and an unchecked button show the same
  // symbol.
  QPixmap pixmapFor(const QSize& size, QIcon::Mode mode, QIcon::State, qreal ratio) const {
    // Asked at each drawing, so a change of style needs only a repaint. On this path palette, tone
    // and selection play no part; only the disabled mode changes the artwork.
    if (followsStyle_ && IconStyle::shared().playful()) return renderArtwork(name_, size, ratio, mode == QIcon::Disabled);
    // The palette of the moment (the theme may have changed since the icon was made); a palette
    // given explicitly wins.
    const QPalette pal = explicit_ ? palette_ : QGuiApplication::palette();
    QColor ink;
    // Disabled and selected come before the tone: a purple symbol turns into the palette's
    // disabled colour, or into the highlighted text colour on a selected row, where its own colour
    // might not be readable.
    if (mode == QIcon::Disabled) {
      ink = pal.color(QPalette::Disabled, QPalette::ButtonText);
    } else if (mode == QIcon::Selected) {
      ink = pal.color(QPalette::Active, QPalette::HighlightedText);
    } else {
      // The other modes, normal and active, use the tone with the active colour group, even in a
      // window that is not active.
      ink = inkFor(pal, tone_, QPalette::Active);
    }
    return render(name_, ink, size, ratio);
  }
  QString name_;
  QPalette palette_;
  SymbolTone tone_;
  bool explicit_;
  bool followsStyle_;
};

}  // namespace

// Produces a complete SVG document with a 24 × 24 view box, the square in which the bodies are
// drawn. It works on a copy of the body, so the table stays unchanged.
QByteArray ReaderSymbols::svg(const QString& name, const QColor& ink) {
  const auto& table = drawings();
  const auto found = table.find(name);
  // An unknown name gives the magnifying glass instead of an empty icon. That entry has to stay in
  // the table, because at() throws when its key is missing; has() tells whether a name is really
  // known.
  QByteArray body(found != table.end() ? found->second : table.at(QStringLiteral("magnifyingglass")));
  body.replace("fill-opacity=\"0.55\"", QByteArray("fill-opacity=\"") + QByteArray::number(0.55 * ink.alphaF()) + "\"");
  // HexRgb writes the colour without its alpha: QColor(30, 124, 242) becomes #1e7cf2, and a
  // translucent ink gives the same text as an opaque one.
  body.replace("INK", ink.name(QColor::HexRgb).toLatin1());
  QByteArray out =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\"";
  // The alpha left out of the hex colour is written on the root element. The secondary tone gives
  // opacity="0.6"; an opaque ink adds no attribute.
  if (ink.alphaF() < 1.0) out += " opacity=\"" + QByteArray::number(ink.alphaF()) + "\"";
  return out + ">" + body + "</svg>";
}

bool ReaderSymbols::has(const QString& name) { return drawings().contains(name); }

// The names come in the map's sorted order and not as listed in the table, so "arrow.left"
// precedes "arrow.right".
QStringList ReaderSymbols::names() {
  QStringList out;
  for (const auto& [name, body] : drawings()) out << name;
  return out;
}

// Keeps the palette given here for the icon's whole life; a later theme change does not reach it,
// so the caller has to make a new icon.
QIcon ReaderSymbols::icon(const QString& name, const QPalette& palette, SymbolTone tone) {
  return QIcon(new SymbolEngine(name, palette, tone, true));
}

// The empty palette is only a placeholder, since the engine reads the application's palette
// whenever it draws. This icon stays a line drawing even in the playful style.
QIcon ReaderSymbols::icon(const QString& name, SymbolTone tone) {
  return QIcon(new SymbolEngine(name, QPalette(), tone, false));
}

// The only factory whose icons follow the shared icon style; outside the playful style they look
// like those of icon().
QIcon ReaderSymbols::buttonIcon(const QString& name, SymbolTone tone) {
  return QIcon(new SymbolEngine(name, QPalette(), tone, false, true));
}

// The same colour an enabled, unselected symbol gets, for callers that draw something else to
// match it. For the secondary tone it includes the alpha of 0.6.
QColor ReaderSymbols::toneColor(const QPalette& palette, SymbolTone tone) {
  return inkFor(palette, tone, QPalette::Active);
}

}  // namespace tarnwick::ui
