#include "app/reader_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QShowEvent>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/appearance.h"
#include "app/help_button.h"
#include "app/host_texts.h"
#include "lookup/lookup_view_model.h"
#include "settings/settings_store.h"
#include "shell/host_branding.h"
#include "shell/window_place.h"
#include "ui/chrome/dictionary_strip_toggle.h"
#include "ui/engine_signal.h"
#include "ui/reader/reader_root_view.h"
#include "ui/reader/search_field.h"
#include "ui/reader/search_pane.h"
#include "ui/reader_root_host.h"
#include "ui/update/beta_update_view.h"
#include "ui/update/update_dialogs.h"
#include "ui/window_placement.h"
#include "update/updater.h"

namespace tarnwick::app {

namespace {

constexpr const char* kPlaceKey = "host.readerWindow.places";

// How many keys typed before the search field is there are kept for it.
constexpr std::size_t kHeldKeysAtMost = 256;

constexpr HostTheme kThemes[] = {HostTheme::light, HostTheme::dark, HostTheme::automatic};

// The menu bar's corner while the strip toggle is not there: the toggle's size, so the menu bar
// does not grow under a window already on screen when it comes (which would push the article down).
class ToggleCornerPlace final : public QWidget {
 public:
  explicit ToggleCornerPlace(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }
  QSize sizeHint() const override { return ui::chrome::DictionaryStripToggle::kSize; }
};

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
  // F10 opens the menu bar at its first menu (the titles carry their Alt mnemonics).
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(fileMenu_->menuAction()); });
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

  // The menu bar's corner: the strip toggle (while a session's view is shown), then the help button.
  corner_ = new QWidget(menuBar());
  auto* cornerRow = new QHBoxLayout(corner_);
  cornerRow->setContentsMargins(0, 0, 4, 0);
  cornerRow->setSpacing(8);
  helpButton_ = new HelpButton(corner_);
  cornerRow->addWidget(helpButton_, 0, Qt::AlignVCenter);
  connect(helpButton_, &QAbstractButton::clicked, this, &ReaderWindow::helpRequested);
  helpButton_->installEventFilter(this);  // the focus it is given without a click or Tab
  root_->installEventFilter(this);        // the keys typed while it holds the focus for the field
  // The user's own choice of focus in the window, while the field waits, stands.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && now != root_ && now != helpButton_ && now->window() == this) searchFocusWanted_ = false;
  });
  menuBar()->setCornerWidget(corner_);

  goMenu_ = menuBar()->addMenu(QString());
  connect(root_, &ui::ReaderRootHost::rootViewChanged, this, [this] {
    showViewCommands();
    takeSearchFocus();
  });

  helpMenu_ = menuBar()->addMenu(QString());
  aboutAction_ = helpMenu_->addAction(QIcon::fromTheme("help-about"), QString());
  aboutAction_->setEnabled(false);  // the About window comes later
  updatesAction_ = helpMenu_->addAction(QString());
  updatesAction_->setEnabled(false);  // updates come from the package manager until then

  showStripToggle(root_->rootView());
  retranslate();
}

ReaderWindow::~ReaderWindow() = default;

void ReaderWindow::addHelpAction(QAction* action) { helpMenu_->addAction(action); }

void ReaderWindow::showViewCommands() {
  for (QAction* action : std::as_const(viewCommands_)) {
    for (QMenu* menu : {editMenu_, viewMenu_, goMenu_}) menu->removeAction(action);
  }
  for (QAction* separator : findChildren<QAction*>("reader.menu-separator")) separator->deleteLater();
  viewCommands_.clear();
  ui::ReaderRootView* view = root_->rootView();
  showStripToggle(view);
  if (!view) return;
  if (gate_ && gate_->readerWithdrawn()) return;  // the update is required: no reader commands
  using C = ui::ReaderRootView::Command;
  const auto separatorBefore = [this](QMenu* menu, QAction* before) {
    QAction* separator = menu->insertSeparator(before);
    separator->setObjectName("reader.menu-separator");
  };
  QAction* firstEdit = editMenu_->actions().value(0);
  for (C c : {C::find, C::findNext, C::findPrevious}) editMenu_->insertAction(firstEdit, view->action(c));
  separatorBefore(editMenu_, firstEdit);
  QAction* firstView = viewMenu_->actions().value(0);
  for (C c : {C::zoomIn, C::zoomOut, C::actualSize}) viewMenu_->insertAction(firstView, view->action(c));
  separatorBefore(viewMenu_, firstView);
  for (C c : {C::back, C::forward}) goMenu_->addAction(view->action(c));
  viewCommands_ = view->commandActions();
}

void ReaderWindow::showStripToggle(ui::ReaderRootView* view) {
  // The toggle of the top panel sits in the menu bar's corner, before the help button (no
  // title-bar accessories here). Without a view a blank of the toggle's size holds its place, so
  // the menu bar keeps its height when the toggle comes.
  auto* row = static_cast<QHBoxLayout*>(corner_->layout());
  if (stripToggle_) {
    row->removeWidget(stripToggle_);
    stripToggle_->hide();
    stripToggle_->deleteLater();
    stripToggle_ = nullptr;
  }
  if (!view) {
    stripToggle_ = new ToggleCornerPlace(corner_);
    row->insertWidget(0, stripToggle_, 0, Qt::AlignVCenter);
    stripToggle_->show();
    corner_->layout()->activate();
    menuBar()->setCornerWidget(corner_);
    return;
  }
  const auto& vm = view->viewModel();
  auto* toggle = new ui::chrome::DictionaryStripToggle(vm, vm->defaults(), corner_);
  stripToggle_ = toggle;
  row->insertWidget(0, toggle, 0, Qt::AlignVCenter);
  toggle->show();
  // The menu bar sizes its corner only when it is set.
  corner_->layout()->activate();
  menuBar()->setCornerWidget(corner_);
  connect(toggle, &ui::chrome::DictionaryStripToggle::collapsedChanged, view, &ui::ReaderRootView::setControlsCollapsed);
  if (toggle->collapsed()) view->setControlsCollapsed(true);
}

void ReaderWindow::retranslate() {
  setWindowTitle(readerWindowTitle());
  fileMenu_->setTitle(hostText("File"));
  editMenu_->setTitle(hostText("Edit"));
  viewMenu_->setTitle(hostText("View"));
  goMenu_->setTitle(hostText("Go"));
  helpMenu_->setTitle(hostText("Help"));
  const QString help = QString::fromStdString(shell::HostBranding::helpTitle());
  helpButton_->setToolTip(help);
  helpButton_->setAccessibleName(help);
  quitAction_->setText(hostText("Quit"));
  preferencesAction_->setText(hostText("Preferences\u2026"));
  themeMenu_->setTitle(hostText("Theme"));
  for (QAction* action : themes_->actions()) action->setText(hostText(themeTitle(static_cast<HostTheme>(action->data().toInt()))));
  aboutAction_->setText(hostText("About %@", displayName()));
  updatesAction_->setText(hostText("Check for Updates\u2026"));
  if (gate_) gate_->retranslate();
  for (QAction* action : {quitAction_, preferencesAction_}) {
    action->setToolTip(action->text() + QStringLiteral(" (") + action->shortcut().toString(QKeySequence::NativeText) +
                       QStringLiteral(")"));
  }
}

void ReaderWindow::installUpdateGate(update::HostUpdater& updater) {
  if (gate_) return;
  gate_ = new ui::BetaUpdateView(updater, root_, this);
  setCentralWidget(gate_);
  connect(gate_, &ui::BetaUpdateView::readerWithdrawnChanged, this, [this] { showViewCommands(); });
  connect(gate_, &ui::BetaUpdateView::quitRequested, this, &ReaderWindow::quitRequested);
  connect(gate_, &ui::BetaUpdateView::backupRequested, this, &ReaderWindow::backupRequested);
  connect(gate_, &ui::BetaUpdateView::helpRequested, this, &ReaderWindow::helpRequested);
  updateDialogs_ = new ui::UpdateDialogs(this);
  updater.setUserDriver(updateDialogs_);
  if (updater.updatesFromPackageManager()) {
    updatesAction_->setEnabled(true);
    connect(updatesAction_, &QAction::triggered, updateDialogs_, &ui::UpdateDialogs::showPackageManagerNotice);
  } else {
    ui::EngineSignal::of(updater.canCheck(), this)->bind(this, [this, &updater] {
      updatesAction_->setEnabled(updater.canCheck().get());
    });
    connect(updatesAction_, &QAction::triggered, this, [&updater] { updater.checkForUpdates(); });
  }
  showViewCommands();
}

void ReaderWindow::showTheme(HostTheme theme) {
  for (QAction* action : themes_->actions()) action->setChecked(action->data().toInt() == static_cast<int>(theme));
}

void ReaderWindow::restorePlace(std::shared_ptr<settings::SettingsStore> store) {
  placeStore_ = std::move(store);
  const std::string layout = ui::screenLayout();
  const auto place = shell::readWindowPlace(placeStore_.get(), kPlaceKey, layout);
  // A first start (in this layout), or a place that cannot be meant for these screens: the
  // default size, where the desktop puts it — inside the screen once framed.
  if (!place || !shell::placeFitsLayout(*place, layout)) {
    ui::keepInsideScreen(*this);
    return;
  }
  const QByteArray block(reinterpret_cast<const char*>(place->data()), static_cast<qsizetype>(place->size()));
  if (!restoreGeometry(block)) {
    ui::keepInsideScreen(*this);
    return;
  }
  // The normal geometry may lie partly outside an area that has shrunk since (a panel added, a
  // resolution changed): brought inside, also under a maximised window, which returns to it.
  const Qt::WindowStates states = windowState();
  const Qt::WindowStates filling = states & (Qt::WindowMaximized | Qt::WindowFullScreen);
  if (filling) setWindowState(states & ~filling);
  ui::keepInsideScreen(*this);
  if (filling) setWindowState(states);
}

void ReaderWindow::storePlace() {
  if (!placeStore_ || !shown_) return;
  const QByteArray block = saveGeometry();
  shell::writeWindowPlace(placeStore_.get(), kPlaceKey, ui::screenLayout(), settings::Data(block.begin(), block.end()));
}

void ReaderWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous()) return;
  // At the start and at every showing after (the tray's Show): the search field, its text
  // selected, not the control that last had the focus (a result list would take a typed word).
  shown_ = true;
  focusSearch();
}

void ReaderWindow::focusSearch() {
  searchFocusWanted_ = true;
  takeSearchFocus();
}

void ReaderWindow::takeSearchFocus() {
  ui::ReaderRootView* view = root_->rootView();
  QWidget* field = view ? view->searchField() : nullptr;
  if (field != watchedField_) {
    if (watchedField_) watchedField_->removeEventFilter(this);
    watchedField_ = field;
    if (field) field->installEventFilter(this);  // told when it is enabled and shown
  }
  if (!searchFocusWanted_) return;
  if (field && field->isEnabled() && field->isVisible()) {
    searchFocusWanted_ = false;
    view->searchPane()->focusSearch();
    // What was typed meanwhile, in the field as typed (it replaces the selected text).
    for (const HeldKey& key : std::exchange(heldKeys_, {})) {
      QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.text);
      QApplication::sendEvent(field, &press);
    }
    return;
  }
  // Meanwhile a neutral place holds the focus, so that the window's activation does not hand it
  // to the first control that takes Tab (the help button, where typing would open menus).
  QWidget* focus = focusWidget();
  if (!focus || focus == helpButton_) root_->setFocus(Qt::OtherFocusReason);
}

bool ReaderWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == root_ && event->type() == QEvent::KeyPress && searchFocusWanted_ && root_->hasFocus()) {
    // Typed before the field is there (the window's first frames): held for the field.
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool editing = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (plain && (editing || (!key->text().isEmpty() && key->text().at(0).isPrint()))) {
      if (heldKeys_.size() < kHeldKeysAtMost) heldKeys_.push_back({key->key(), key->modifiers(), key->text()});
      return true;
    }
  }
  if (watched == watchedField_ && (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show) &&
      searchFocusWanted_) {
    takeSearchFocus();  // before any key the user types next
  } else if (watched == helpButton_ && event->type() == QEvent::FocusIn) {
    // Only a click or Tab gives the help button the focus; any other way (the window activated
    // with nothing focused) sends it to the search field.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::MouseFocusReason) {
      QMetaObject::invokeMethod(this, [this] { focusSearch(); }, Qt::QueuedConnection);
    }
  } else if (event->type() == QEvent::FocusIn && watched == watchedField_) {
    searchFocusWanted_ = false;  // the field has it
  }
  return QMainWindow::eventFilter(watched, event);
}

void ReaderWindow::closeEvent(QCloseEvent* event) {
  storePlace();
  if (keepsRunning_ && keepsRunning_()) {
    event->accept();  // hidden; the status item brings it back
    return;
  }
  event->ignore();
  Q_EMIT quitRequested();
}

}  // namespace tarnwick::app
