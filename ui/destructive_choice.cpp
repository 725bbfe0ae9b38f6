#include "ui/destructive_choice.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <algorithm>
#include <vector>

#include "ui/foreign_text.h"

namespace tarnwick::ui {

namespace {
constexpr int kTitleBarButtons = 160;  // a title bar's icon and buttons, and its margins
constexpr int kWidestForTitle = 720;
}  // namespace

int chooseDestructiveAction(QWidget* parent, const QString& title, const QString& message, const QStringList& actions,
                            const QString& cancel) {
  QMessageBox box(QMessageBox::Warning, title, QString(), QMessageBox::NoButton, parent);
  box.setWindowModality(Qt::WindowModal);
  setForeignMessage(box, title, message);
  // The window manager writes the title, with the program's name after it, in the box's title bar
  // beside its buttons: the box is at least that wide, so the title is not cut and the message is
  // not wrapped every few words.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const QString shown = QGuiApplication::applicationDisplayName().isEmpty()
                              ? title
                              : title + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    const int wide = std::min(box.fontMetrics().horizontalAdvance(shown) + kTitleBarButtons, kWidestForTitle);
    grid->addItem(new QSpacerItem(wide, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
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
