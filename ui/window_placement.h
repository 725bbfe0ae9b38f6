// Habits every secondary window of the application shares.
//
// installCloseKeys: Escape and the platform's Close keys (Ctrl+W, Ctrl+F4) close the window while
// it, or anything in it, has the focus. A key a child takes first (an open combo box's Escape,
// an edit's own shortcut) stays the child's.
//
// keepInsideScreen: moves the window — and shrinks it when it is larger — so that its frame lies
// inside the available area (without panels and docks) of the screen it stands on, or of the
// screen under the pointer when it stands on none.
#pragma once

class QWidget;

namespace tarnwick::ui {

void installCloseKeys(QWidget& window);
void keepInsideScreen(QWidget& window);

}  // namespace tarnwick::ui
