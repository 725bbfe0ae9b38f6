// Habits every secondary window of the application shares.
//
// installCloseKeys: Escape and the platform's Close keys (Ctrl+W, Ctrl+F4) close the window while
// it, or anything in it, has the focus. A key a child takes first (an open combo box's Escape,
// an edit's own shortcut) stays the child's.
//
// keepInsideScreen: moves the window — and shrinks it when it is larger — so that its frame lies
// inside the available area (without panels and docks) of the screen it stands on, or of the
// screen under the pointer when it stands on none. Called before the window manager has framed the
// window (before its first show, or right after it), it does so again once the frame is known,
// however late the window manager tells it (a busy machine paints the window first), and until
// the place the toolkit holds agrees with the X server's; right after the show, under a window
// manager, it sets only the size (the window manager is placing the window then), and a window
// shown again after a hide is watched so once more (its old frame is known, its move may be
// dropped while the window manager maps it again); a window
// framed while maximised is brought inside when it first returns to its normal state.
//
// placeOver: before a secondary window's first show, centres it over `over` (the reader window),
// where the user looks, rather than where the window manager puts a new window (a corner of the
// screen); keepInsideScreen, after the show, keeps it inside the screen. Nothing for a window
// shown before (it opens where it was left) or when `over` is not on the screen.
//
// roomOnScreen: the size the window's own area can take on the screen it stands on (or the one
// under the pointer): the screen's available area less the window's frame (before the frame is
// known, less room for a tall title bar); an empty size without a screen.
//
// screenLayout: the screens as they stand, as one text ("1280x1024+0+0,1920x1080+1280+0"), under
// which a window's place is remembered (shell/window_place.h).
#pragma once

#include <string>

class QSize;
class QWidget;

namespace tarnwick::ui {

void installCloseKeys(QWidget& window);
void keepInsideScreen(QWidget& window);
void placeOver(QWidget& window, const QWidget* over);
QSize roomOnScreen(const QWidget& window);
std::string screenLayout();

}  // namespace tarnwick::ui
