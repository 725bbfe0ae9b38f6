#include "app/reader_window.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>

#include "app/appearance.h"
#include "app/host_texts.h"
#include "ui/reader_root_host.h"

namespace tarnwick::app {

namespace {

constexpr HostTheme kThemes[] = {HostTheme::light, HostTheme::dark, HostTheme::automatic};

const char* themeTitle(HostTheme theme) {
  switch (theme) {
    case HostTheme::light: return "Light";
    case HostTheme::dark: return "Dark";
    case HostTheme::automatic: return "Auto";
  }
  return "Auto";
}

}  // namespace

ReaderWindow::ReaderWindow(std::shared_ptr<session::ReaderCoordinator> coordinator, QWidget* parent)
    : QMainWindow(parent) {
  setObjectName("dictionary-reader");
  root_ = new ui::ReaderRootHost(std::move(coordinator), this);
  setCentralWidget(root_);
  resize(900, 560);

  fileMenu_ = menuBar()->addMenu(QString());
  quitAction_ = fileMenu_->addAction(QIcon::fromTheme("application-exit"), QString(), this, &ReaderWindow::quitRequested);
  quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quitAction_->setMenuRole(QAction::QuitRole);

  editMenu_ = menuBar()->addMenu(QString());
  preferencesAction_ = editMenu_->addAction(QIcon::fromTheme("preferences-system"), QString());
  preferencesAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  preferencesAction_->setEnabled(false);  // the settings window comes later

  viewMenu_ = menuBar()->addMenu(QString());
  themeMenu_ = viewMenu_->addMenu(QString());
  themes_ = new QActionGroup(this);
  for (HostTheme theme : kThemes) {
    QAction* action = themeMenu_->addAction(QString());
    action->setCheckable(true);
    action->setData(static_cast<int>(theme));
    themes_->addAction(action);
    connect(action, &QAction::triggered, this, [this, theme] { Q_EMIT themeChosen(theme); });
  }

  helpMenu_ = menuBar()->addMenu(QString());
  aboutAction_ = helpMenu_->addAction(QIcon::fromTheme("help-about"), QString());
  aboutAction_->setEnabled(false);  // the About window comes later
  updatesAction_ = helpMenu_->addAction(QString());
  updatesAction_->setEnabled(false);  // updates come from the package manager until then

  retranslate();
}

ReaderWindow::~ReaderWindow() = default;

void ReaderWindow::retranslate() {
  setWindowTitle(readerWindowTitle());
  fileMenu_->setTitle(hostText("File"));
  editMenu_->setTitle(hostText("Edit"));
  viewMenu_->setTitle(hostText("View"));
  helpMenu_->setTitle(hostText("Help"));
  quitAction_->setText(hostText("Quit"));
  preferencesAction_->setText(hostText("Preferences\u2026"));
  themeMenu_->setTitle(hostText("Theme"));
  for (QAction* action : themes_->actions()) action->setText(hostText(themeTitle(static_cast<HostTheme>(action->data().toInt()))));
  aboutAction_->setText(hostText("About %@", displayName()));
  updatesAction_->setText(hostText("Check for Updates\u2026"));
  for (QAction* action : {quitAction_, preferencesAction_}) {
    action->setToolTip(action->text() + QStringLiteral(" (") + action->shortcut().toString(QKeySequence::NativeText) +
                       QStringLiteral(")"));
  }
}

void ReaderWindow::showTheme(HostTheme theme) {
  for (QAction* action : themes_->actions()) action->setChecked(action->data().toInt() == static_cast<int>(theme));
}

void ReaderWindow::closeEvent(QCloseEvent* event) {
  if (keepsRunning_ && keepsRunning_()) {
    event->accept();  // hidden; the status item brings it back
    return;
  }
  event->ignore();
  Q_EMIT quitRequested();
}

}  // namespace tarnwick::app
