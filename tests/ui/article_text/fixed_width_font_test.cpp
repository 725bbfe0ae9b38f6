// The fixed-width font of the preformatted view is chosen by equal advances, never by what the
// font database says of a family's pitch.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "ui/article/structured/fixed_width_font.h"
#include "installed.h"

namespace tarnwick::ui {
namespace {

bool installed(const QString& family) { return QFontDatabase::families().contains(family); }

TEST(FixedWidthFont, AFamilyWhoseAdvancesAreEqualIsTakenWhateverItsPitchIsSaidToBe) {
  // Noto's monospace families are fixed-width, but fontconfig gives them no fixed spacing, so
  // QFontInfo::fixedPitch() is false for them.
  int checked = 0;
  for (const QString& family : {QStringLiteral("Noto Sans Mono"), QStringLiteral("Noto Sans Mono CJK JP")}) {
    if (!installed(family)) continue;
    ++checked;
    const QFont font(family);
    ASSERT_EQ(QFontInfo(font).family(), family);
    EXPECT_TRUE(hasEqualAdvances(font)) << family.toStdString();
    const auto chosen = firstEqualAdvanceFont({QStringLiteral("Noto Sans"), family, QStringLiteral("DejaVu Sans Mono")});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(QFontInfo(*chosen).family(), family) << "the proportional family before it is passed over";
  }
  if (checked == 0) TARNWICK_SKIP_OUTSIDE_CI("no Noto monospace family is installed (fonts-noto-mono, fonts-noto-cjk)");
}

TEST(FixedWidthFont, ProportionalFamiliesArePassedOverAndTheChoiceLinesUp) {
  for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"), QStringLiteral("Noto Serif")}) {
    if (installed(family)) {
      EXPECT_FALSE(hasEqualAdvances(QFont(family))) << family.toStdString();
    }
  }
  EXPECT_FALSE(firstEqualAdvanceFont({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans")}));
  EXPECT_TRUE(hasEqualAdvances(fixedWidthFont())) << QFontInfo(fixedWidthFont()).family().toStdString();
}

}  // namespace
}  // namespace tarnwick::ui
