// The brand backdrop behind the setup window: paper. In light mode a warm paper colour (sRGB
// 0.98, 0.96, 0.91) with the reader's linen texture over it at 32 %, repeated at its own size
// from the window's corner; in dark mode the window colour alone. UI thread only.
#pragma once

class QPainter;
class QPalette;
class QRect;

namespace tarnwick::ui::setup {

inline constexpr double kBackdropLinenOpacity = 0.32;

void paintBrandBackdrop(QPainter& painter, const QRect& area, const QPalette& palette);

}  // namespace tarnwick::ui::setup
