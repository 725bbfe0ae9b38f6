#include "ui/article/article_selection_menu.h"

#include <QIcon>

namespace tarnwick::ui {

void appendSelectionActions(QMenu& menu, const reader::ReaderInterop* interop, const QString& selectedText) {
  const auto& actions = reader::selectionActionsOf(interop);
  if (selectedText.isEmpty() || actions.empty()) return;
  if (!menu.actions().isEmpty()) menu.addSeparator();
  const std::string text = selectedText.toStdString();
  for (const auto& action : actions) {
    QAction* item = menu.addAction(QString::fromStdString(action.title));
    if (action.systemImage) item->setIcon(QIcon::fromTheme(QString::fromStdString(*action.systemImage)));
    // The handler is copied: the host may replace its list while the menu is open.
    QObject::connect(item, &QAction::triggered, item, [handler = action.handler, text] {
      if (handler) handler(text);
    });
  }
}

}  // namespace tarnwick::ui
