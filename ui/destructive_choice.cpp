#include "ui/destructive_choice.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

#include "ui/foreign_text.h"

namespace tarnwick::ui {

int chooseDestructiveAction(QWidget* parent, const QString& title, const QString& message, const QStringList& actions,
                            const QString& cancel) {
  QMessageBox box(QMessageBox::Warning, title, QString(), QMessageBox::NoButton, parent);
  box.setWindowModality(Qt::WindowModal);
  setForeignMessage(box, title, message);
  std::vector<QAbstractButton*> buttons;
  for (const QString& action : actions) {
    buttons.push_back(box.addButton(foreignButtonText(action), QMessageBox::DestructiveRole));
  }
  // Return keeps what is there: Cancel is the default button.
  QPushButton* keep = box.addButton(QMessageBox::Cancel);
  keep->setText(cancel);
  box.setDefaultButton(keep);
  box.setEscapeButton(keep);
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tarnwick::ui
