/*
 * Builds a help window whose stacked layout starts with one page, a centred title over a wrapped
 * text. showLanguage sets the window title and hands over to showUnavailable, which fills both
 * labels and brings that page forward. A subclass adds pages to the same stack, so isUnavailable
 * asks the stack itself which page is current and needs no flag.
 */
#include "ui/help/help_view.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "shell/host_branding.h"
#include "ui/settings/settings_controls.h"

namespace tarnwick::ui {

HelpView::HelpView(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("tarnwick-help");
  setMinimumSize(520, 420);
  resize(740, 680);
  stack_ = new QStackedLayout(this);
  unavailable_ = new QWidget(this);
  auto* column = new QVBoxLayout(unavailable_);
  column->addStretch(1);
  unavailableTitle_ = new QLabel(unavailable_);
  unavailableTitle_->setAlignment(Qt::AlignCenter);
  QFont bold = unavailableTitle_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  unavailableTitle_->setFont(bold);
  unavailableText_ = new QLabel(unavailable_);
  unavailableText_->setAlignment(Qt::AlignCenter);
  unavailableText_->setWordWrap(true);
  column->addWidget(unavailableTitle_);
  column->addWidget(unavailableText_);
  column->addStretch(1);
  // The first widget added to a QStackedLayout becomes current, so isUnavailable is true even
  // before showLanguage has run.
  stack_->addWidget(unavailable_);
}

void HelpView::showLanguage(const std::string& code) {
  setWindowTitle(QString::fromStdString(shell::HostBranding::helpTitle()));
  showUnavailable(code);
}

bool HelpView::isUnavailable() const { return stack_->currentWidget() == unavailable_; }

void HelpView::showUnavailable(const std::string& code) {
  const auto text = [&code](std::string_view key) { return settings_panes::settingsText(key, code); };
  unavailableTitle_->setText(text("Help is unavailable"));
  unavailableText_->setText(text("The bundled help page is missing. Reinstall the app to restore it."));
  stack_->setCurrentWidget(unavailable_);
}

}  // namespace tarnwick::ui
