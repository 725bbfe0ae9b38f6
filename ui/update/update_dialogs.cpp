/*
 * Turns the updater's reports into message boxes. Plain notices go through inform(); the install
 * offer builds its own box, because it has two buttons and passes the choice back. Boxes are
 * opened without blocking, so these calls return at once and the user's answer arrives later
 * through a callback. Version text goes through shownVersion() before it joins a message.
 */
#include "ui/update/update_dialogs.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "ui/foreign_text.h"
#include "ui/update/update_texts.h"

namespace tarnwick::ui {

namespace {

// The feed's version as the boxes show it: a text from outside (the feed is signed, its text is
// still not ours), plain, its control and direction characters made visible, cut in its middle to
// a third of the screen's width so that the box stays on the screen.
QString shownVersion(const std::string& version, const QWidget* window) {
  // Takes the window's screen, else the primary one; with no screen at all the room is 320. A
  // screen 1920 wide gives 640.
  const QScreen* screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  const int room = screen ? screen->availableGeometry().width() / 3 : 320;
  // Measured in the message box's own font, so the cut fits the text as drawn.
  return visibleForeignText(QString::fromStdString(version), QFontMetrics(QApplication::font("QMessageBox")),
                            Qt::ElideMiddle, room);
}

}  // namespace

UpdateDialogs::UpdateDialogs(QWidget* window) : QObject(window), window_(window) {}

void UpdateDialogs::inform(const QString& text, const char* name) {
  auto* box = new QMessageBox(QMessageBox::Information, updateText("Check for Updates\u2026"), QString(),
                              QMessageBox::Ok, window_);
  setForeignMessage(*box, text);
  box->setObjectName(name);
  // open() returns at once, so the box must free itself; otherwise closed boxes would pile up
  // under the window.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->open();
}

void UpdateDialogs::showUpToDate() {
  inform(updateText("You are using the newest version."), "host.update.up-to-date");
}

void UpdateDialogs::showCheckFailed() {
  inform(updateText("The update could not be checked or verified. Nothing was installed."),
         "host.update.failed");
}

void UpdateDialogs::showPackageManagerNotice() {
  inform(updateText("Updates are provided by your distribution's package manager."),
         "host.update.package-manager");
}

// `answer` gets true only for a click on Install; Not Now, Escape and closing the box give false.
void UpdateDialogs::offerInstall(const update::FeedItem& item, std::function<void(bool)> answer) {
  auto* box = new QMessageBox(QMessageBox::Question, updateText("Check for Updates\u2026"), QString(),
                              QMessageBox::NoButton, window_);
  setForeignMessage(*box, updateText("Version %@ is available and verified. Install it now?",
                                     shownVersion(item.displayVersion, window_)));
  box->setObjectName("host.update.offer");
  QPushButton* install = box->addButton(updateText("Install"), QMessageBox::AcceptRole);
  install->setObjectName("host.update.offer.install");
  box->addButton(updateText("Not Now"), QMessageBox::RejectRole);
  box->setDefaultButton(install);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  // Compares the clicked button because the result code of custom buttons doesn't name a choice.
  // The callback is moved into the connection and so outlives this call.
  connect(box, &QMessageBox::finished, box,
          [box, install, answer = std::move(answer)] { answer(box->clickedButton() == install); });
  box->open();
}

void UpdateDialogs::showInstalled(const update::FeedItem& item) {
  inform(updateText("Version %@ has been installed. Restart the program to use it.",
                    shownVersion(item.displayVersion, window_)),
         "host.update.installed");
}

// `notInstallable` picks the text that blames the installation itself, not the attempt.
void UpdateDialogs::showInstallFailed(bool notInstallable) {
  inform(notInstallable ? updateText("This installation cannot be updated here. Nothing was changed.")
                        : updateText("The update could not be installed. Nothing was changed."),
         "host.update.install-failed");
}

}  // namespace tarnwick::ui
