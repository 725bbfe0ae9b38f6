// The reader's buttons in both icon styles, without a reader: the playful artwork's magnifier
// marks and its grey disabled look, the classic tones, button symbols switching with the style,
// the boxed control buttons of the playful style, the hover highlight that a disabled button
// never shows, the accent of a checked push button in light and dark, and the edge of an unchecked
// check box or radio button on both palettes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionToolButton>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "ui/reader/icon_style.h"
#include "ui/reader/playful_artwork.h"
#include "ui/reader/reader_button_style.h"
#include "ui/reader/reader_controls.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::ui {
namespace {

using session::ReaderIconStyle;

// Sets the process's icon style for one test and puts the classic one back.
class StyleScope {
 public:
  explicit StyleScope(ReaderIconStyle style) { IconStyle::shared().set(style); }
  ~StyleScope() { IconStyle::shared().set(ReaderIconStyle::classic); }
};

// A pixel of the 64-pixel artwork at canvas point (x, y) of the 32-point canvas (y upwards).
QColor artworkAt(const QImage& image, double x, double y) {
  return image.pixelColor(static_cast<int>(x * 2), static_cast<int>((32 - y) * 2));
}

bool isInk(const QColor& c) { return c.alpha() > 200 && c.lightness() < 90; }

// The hues of the clearly coloured, opaque pixels, in steps of 30°.
std::set<int> hues(const QImage& image) {
  std::set<int> out;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() > 200 && c.hsvSaturation() > 120 && c.value() > 120) out.insert(c.hsvHue() / 30);
    }
  }
  return out;
}

TEST(ButtonStylesTest, PlayfulMagnifiersCarryAPlusAMinusOrNothingAndUnknownNamesGetThePlainOne) {
  const struct {
    const char* name;
    bool bar;
    bool post;
  } cases[] = {{"plus.magnifyingglass", true, true},
               {"minus.magnifyingglass", true, false},
               {"magnifyingglass", false, false},
               {"gear", false, false}};
  for (const auto& c : cases) {
    const QImage image = PlayfulArtwork::image(c.name, 64);
    // The lens of these magnifiers has its centre at (13, 19).
    EXPECT_EQ(isInk(artworkAt(image, 15.5, 19)), c.bar) << c.name;
    EXPECT_EQ(isInk(artworkAt(image, 13, 21.5)), c.post) << c.name;
  }
  EXPECT_EQ(PlayfulArtwork::image("gear", 32), PlayfulArtwork::image("magnifyingglass", 32));
  // Drawings of their own, in several colours.
  for (const char* name : {"book", "doc.text.magnifyingglass", "chevron.backward", "square.stack.3d.up"}) {
    EXPECT_NE(PlayfulArtwork::image(name, 32), PlayfulArtwork::image("magnifyingglass", 32)) << name;
  }
  EXPECT_GE(hues(PlayfulArtwork::image("book", 64)).size(), 2u) << "teal cover, orange bookmark";
  // The arrows' heads point their way: the middle of the upper arm is blue on that side only.
  const auto blueAt = [](const char* name, double x, double y) {
    const QColor c = artworkAt(PlayfulArtwork::image(name, 64), x, y);
    return c.alpha() > 200 && c.hsvSaturation() > 120 && c.hsvHue() > 190 && c.hsvHue() < 240;
  };
  EXPECT_TRUE(blueAt("chevron.backward", 8.5, 20.5));
  EXPECT_FALSE(blueAt("chevron.backward", 23.5, 20.5));
  EXPECT_TRUE(blueAt("chevron.forward", 23.5, 20.5));
  EXPECT_FALSE(blueAt("chevron.forward", 8.5, 20.5));
  // The purple magnifier's handle runs off the canvas at its bottom right, cut at the edge.
  const QImage sheet = PlayfulArtwork::image("doc.text.magnifyingglass", 64);
  EXPECT_GT(sheet.pixelColor(63, 63).alpha(), 0);
}

TEST(ButtonStylesTest, ButtonSymbolsFollowTheIconStyleAndDisabledPlayfulArtworkIsFadedGrey) {
  QPalette light;
  light.setColor(QPalette::Window, Qt::white);
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  EXPECT_EQ(ReaderSymbols::toneColor(light, SymbolTone::teal), QColor::fromRgbF(0.0f, 0.4f, 0.43f));
  EXPECT_EQ(ReaderSymbols::toneColor(dark, SymbolTone::teal), QColor::fromRgbF(0.35f, 0.85f, 0.84f));

  const QIcon zoomIn = ReaderSymbols::buttonIcon("plus.magnifyingglass", SymbolTone::teal);
  // Classic: the symbol in its one tone.
  EXPECT_LE(hues(zoomIn.pixmap(QSize(40, 40)).toImage()).size(), 1u);
  {
    // Playful: the same icon draws the artwork (lens blue, orange handle) whatever its tone.
    StyleScope playful(ReaderIconStyle::playful);
    EXPECT_GE(hues(zoomIn.pixmap(QSize(40, 40)).toImage()).size(), 2u);
    const QImage disabled = zoomIn.pixmap(QSize(40, 40), QIcon::Disabled).toImage();
    int drawn = 0;
    for (int y = 0; y < disabled.height(); ++y) {
      for (int x = 0; x < disabled.width(); ++x) {
        const QColor c = disabled.pixelColor(x, y);
        if (c.alpha() == 0) continue;
        ++drawn;
        EXPECT_EQ(c.red(), c.green());
        EXPECT_EQ(c.green(), c.blue());
        EXPECT_LE(c.alpha(), 103) << "at most 40 % opaque";
      }
    }
    EXPECT_GT(drawn, 100);
    // A plain symbol stays classic in the playful style (the search field's clear button).
    EXPECT_LE(hues(ReaderSymbols::icon("xmark.circle.fill", SymbolTone::accent).pixmap(QSize(40, 40)).toImage()).size(), 1u);
  }
}

TEST(ButtonStylesTest, ControlButtonsAreBoxedTwentyEightHighOnlyInThePlayfulStyle) {
  useReaderButtonStyle();
  QWidget window;
  QToolButton* find = makeSymbolButton("magnifyingglass", &window, "find", SymbolTone::teal);
  markControlButton(*find);
  auto* zoom = new QToolButton(&window);
  zoom->setText(QStringLiteral("100%"));
  markControlButton(*zoom);
  const QSize classicFind = find->sizeHint();
  EXPECT_NE(classicFind.height(), kControlButtonHeight);
  EXPECT_EQ(find->iconSize(), QSize(16, 16));
  {
    StyleScope playful(ReaderIconStyle::playful);
    EXPECT_EQ(find->iconSize(), QSize(20, 20));
    // At least 28 wide, the label's width plus 20, never taller than 28.
    EXPECT_EQ(find->sizeHint(), QSize(40, kControlButtonHeight));
    const int text = zoom->fontMetrics().size(Qt::TextShowMnemonic, zoom->text()).width();
    EXPECT_EQ(zoom->sizeHint().height(), kControlButtonHeight);
    EXPECT_GE(zoom->sizeHint().width(), text + 20);
    EXPECT_LE(zoom->sizeHint().width(), text + 20 + 8);  // Fusion's own margin around a text label
  }
  EXPECT_EQ(find->sizeHint(), classicFind);
}

TEST(ButtonStylesTest, TheHoverHighlightShowsOnEnabledButtonsOnly) {
  useReaderButtonStyle();
  QToolButton button;
  button.setAutoRaise(true);
  button.resize(28, 24);
  const auto draw = [&](bool enabled, bool hovered) {
    QStyleOptionToolButton option;
    option.initFrom(&button);
    option.rect = QRect(0, 0, 28, 24);
    option.state = QStyle::State_AutoRaise;
    if (enabled) option.state |= QStyle::State_Enabled;
    if (hovered) option.state |= QStyle::State_MouseOver | QStyle::State_Raised;
    QImage image(28, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QApplication::style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, &button);
    return image;
  };
  const QImage hovered = draw(true, true);
  EXPECT_NE(hovered, draw(true, false));
  // The accent edge at the middle of the left side.
  const QColor accent = QApplication::palette().color(QPalette::Highlight);
  const QColor edge = hovered.pixelColor(0, 12);
  EXPECT_GT(edge.alpha(), 100);
  EXPECT_LT(std::abs(edge.hsvHue() - accent.hsvHue()), 12);
  EXPECT_EQ(draw(false, true), draw(false, false));
}

// A checked push button (one choice of a few) stands apart from its unchecked neighbours in both
// palettes: Fusion's own sunken look alone was hardly visible on the dark one.
TEST(ButtonStylesTest, ACheckedPushButtonCarriesTheAccentInLightAndDark) {
  useReaderButtonStyle();
  for (const bool dark : {false, true}) {
    QPalette palette = QApplication::palette();
    if (dark) {
      palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
      palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
      palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    }
    QPushButton button(QStringLiteral("2"));
    button.setCheckable(true);
    button.setPalette(palette);
    button.resize(36, 28);
    const auto centre = [&](bool checked) {
      button.setChecked(checked);
      return button.grab().toImage().pixelColor(6, 14);
    };
    const QColor on = centre(true);
    const QColor off = centre(false);
    const QColor accent = palette.color(QPalette::Highlight);
    EXPECT_LT(std::abs(on.hsvHue() - accent.hsvHue()), 15) << (dark ? "dark" : "light");
    EXPECT_GT(on.hsvSaturation() - off.hsvSaturation(), 60) << (dark ? "dark" : "light");
  }
}

// An unchecked check box or radio button shows its edge against the window in both palettes:
// Fusion's own edge on the dark one was darker than the window and the box all but vanished.
TEST(ButtonStylesTest, UncheckedBoxesAndRadioButtonsShowTheirEdgeInLightAndDark) {
  useReaderButtonStyle();
  QCheckBox box(QStringLiteral("Auto-build"));
  QRadioButton radio(QStringLiteral("Open the first"));
  const struct {
    QAbstractButton* button;
    QStyle::SubElement indicator;
  } controls[] = {{&box, QStyle::SE_CheckBoxIndicator}, {&radio, QStyle::SE_RadioButtonIndicator}};
  for (const bool dark : {false, true}) {
    QPalette palette = QApplication::palette();
    const QColor window = dark ? QColor(0x24, 0x24, 0x24) : QColor(0xf6, 0xf5, 0xf4);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
    const QColor text = dark ? QColor(0xf0, 0xf0, 0xf0) : QColor(0x1f, 0x1f, 0x22);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    for (const auto& control : controls) {
      control.button->setPalette(palette);
      control.button->adjustSize();
      QStyleOptionButton option;
      option.initFrom(control.button);
      option.rect = control.button->rect();
      const QRect indicator = control.button->style()->subElementRect(control.indicator, &option, control.button);
      const QImage image = control.button->grab().toImage();
      int strongest = 0;
      for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
          strongest = std::max(strongest, std::abs(image.pixelColor(x, y).lightness() - window.lightness()));
        }
      }
      EXPECT_GE(strongest, 50) << control.button->text().toStdString() << (dark ? " dark" : " light");
    }
  }
}

}  // namespace
}  // namespace tarnwick::ui
