// The host's actions for selected article text in an article view's context menu (the structured
// and plain-text views, and the HTML web view): after the view's own items, a separator and one
// item per action in list order — its title as given, its freedesktop icon when it names one —
// whose choice calls the action's handler with the selected text. Nothing is added without a
// selection or without actions. The list is read when the menu opens, so the host may change it
// at any time.
#pragma once

#include <QMenu>
#include <QString>

#include "reader/reader_interop.h"

namespace tarnwick::ui {

void appendSelectionActions(QMenu& menu, const reader::ReaderInterop* interop, const QString& selectedText);

}  // namespace tarnwick::ui
