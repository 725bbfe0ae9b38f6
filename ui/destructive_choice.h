// The warning box that asks before something is removed: a window-modal question over `parent`
// with the foreign words of its title and message shown as written (ui/foreign_text.h), one
// destructive button per action (a dictionary's "&" shown as itself) and Cancel, the default
// button (Return keeps what is there) and the one Escape presses. Every question before a removal
// goes through it. `cancel` is the caller's "Cancel" in the interface language: Qt has no texts
// of its own for several of the interface languages.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace tarnwick::ui {

// The index of the action chosen; -1 for Cancel or a closed box.
int chooseDestructiveAction(QWidget* parent, const QString& title, const QString& message, const QStringList& actions,
                            const QString& cancel);

}  // namespace tarnwick::ui
