// BetaUpdateView: the reader window's content, standing between the window and the reader. It
// follows the beta update policy's phase (update/beta_update_policy.h) and decides nothing itself:
//  - inactive, waiting: exactly the reader, no notice, divider or spacing;
//  - grace: a full-width notice at the top ("Beta update available", the deadline in the system's
//    locale and time zone, "Update…" and "Backup…"), a divider, the reader below;
//  - required: the reader is hidden and a centred panel at most 620 points wide takes its place
//    ("Beta update required", "Update…", "Backup…", "Help", "Quit" and the caption).
// "Update…" calls the updater's checkForUpdates() and is disabled while it cannot check. Backup,
// Help and Quit are signals the application connects to its windows and its quit road.
// Texts come from the "update" tables in the interface language; retranslate() redraws them.
// Names: the panel's title "host.beta-update.grace" / "host.beta-update.required", the buttons
// "host.beta-update.install" and "host.beta-update.backup".
//
// The Debian build's updater is off and its policy inactive: the view then only ever shows the
// reader.
#pragma once

#include <QWidget>

namespace tarnwick::update {
class HostUpdater;
}

class QLabel;
class QPushButton;

namespace tarnwick::ui {

class BetaUpdateView final : public QWidget {
  Q_OBJECT

 public:
  // `content` (the reader's root view) is taken as a child.
  BetaUpdateView(update::HostUpdater& updater, QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  // Whether the reader is withdrawn (the required phase): the window hides its commands then.
  bool readerWithdrawn() const { return withdrawn_; }
  void retranslate();

 Q_SIGNALS:
  void backupRequested();
  void helpRequested();
  void quitRequested();
  void readerWithdrawnChanged(bool withdrawn);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void render();
  void applyPalette();

  update::HostUpdater& updater_;
  QWidget* content_;
  QWidget* noticeRow_;
  QWidget* panel_;
  QLabel* symbol_;
  QLabel* title_;
  QLabel* message_;
  QLabel* kept_;
  QLabel* caption_;
  QPushButton* install_;
  QPushButton* backup_;
  QPushButton* help_;
  QPushButton* quit_;
  QWidget* divider_;
  bool withdrawn_ = false;
};

// The deadline as the notice shows it: the system's locale and time zone, short date and time.
QString formattedDeadline(double secondsSince2001);

}  // namespace tarnwick::ui
