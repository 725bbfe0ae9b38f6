// The Backup pane: export the reader's settings, dictionaries, groups and history to a JSON file
// and merge one back (backup::SnapshotAggregator over the current reader session).
//
// Departures from a plain pane, each a fault mended:
//   - The pane activates the reader and keeps Export… and Import… disabled ("Loading library…")
//     until the reader is active and its library restored, so a backup never runs against a
//     library that is not there yet; both stay disabled while an operation runs. A reader that
//     failed to start shows its message and "Retry" (ReaderStatePage) in place of the wait.
//   - The file is written through base::writeFileAtomically (a temporary file beside it, given
//     its room, written, flushed and closed with every step checked, then renamed over it): a
//     failed write — a full disk among them — leaves an existing backup as it was, and no content
//     (a failed envelope) is never written; the status says "Export failed: %@" with the
//     system's reason ("No space left on device"), and the log names the step.
//   - A file to import is checked (a regular file, at most backup::kMaxBackupBytes), read,
//     validated (nesting limit, types) and decoded once on a pool thread, never on the UI thread;
//     the merge applies the decoded sections, its store writes off the UI thread, while
//     "Importing…" shows. A file holding more than an import may add (import_limits.h) is refused
//     with a status that says which count and that nothing was imported.
//   - "Replace existing" can never empty the history: a history list without entries is not
//     offered, and the merge refuses a replace with no usable entry.
//
// The choosers go through replaceable functions, so that tests drive the pane
// without modal dialogs. UI thread only.
#pragma once

#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "backup/snapshot_aggregator.h"
#include "ui/settings/settings_controls.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tarnwick::session {
class ReaderCoordinator;
}

namespace tarnwick::ui {
class ReaderStatePage;
}

namespace tarnwick::ui::settings_panes {

// The chooser sheet: a check box per category of each contributor; for an import, the ones the
// file lacks are disabled, and "Imported history:" (append or replace) shows while history is
// checked. The confirm button is disabled while nothing is checked.
class BackupChooser final : public QDialog {
  Q_OBJECT
 public:
  BackupChooser(const backup::SnapshotAggregator& aggregator, backup::SelectionMap selections,
                std::optional<backup::SelectionMap> available, const std::string& locale, QWidget* parent = nullptr);
  const backup::SelectionMap& selections() const { return selections_; }
  bool replaceHistory() const;
  QCheckBox* box(const std::string& key, const std::string& category) const;
  QPushButton* confirmButton() const { return confirm_; }
  QWidget* historyMode() const { return historyMode_; }

 private:
  void refresh();
  backup::SelectionMap selections_;
  std::map<std::pair<std::string, std::string>, QCheckBox*> boxes_;
  QPushButton* confirm_;
  QWidget* historyMode_;
  QRadioButton* replace_;
  bool historyShown_ = false;
};

class BackupPane final : public QWidget {
  Q_OBJECT
 public:
  struct Choice {
    backup::SelectionMap selections;
    bool replaceHistory = false;
  };
  // The chooser: nothing when cancelled. Default: BackupChooser, window-modal.
  using ChooseCategories = std::function<std::optional<Choice>(BackupChooser& chooser)>;
  // A file name to save to or open; empty when cancelled. Default: the platform's file dialogs.
  using ChooseFile = std::function<QString(bool save, const QString& suggestedName)>;

  BackupPane(std::shared_ptr<session::ReaderCoordinator> coordinator, std::string generator, QWidget* parent = nullptr);
  ~BackupPane() override;

  void retranslate(const std::string& locale);
  void setChooseCategories(ChooseCategories choose) { chooseCategories_ = std::move(choose); }
  void setChooseFile(ChooseFile choose) { chooseFile_ = std::move(choose); }

  QPushButton* exportButton() const { return export_; }
  QPushButton* importButton() const { return import_; }
  // The status line; empty while there is none.
  QString status() const;
  bool isBusy() const { return busy_; }
  bool isReady() const;

 Q_SIGNALS:
  // An export or import has ended (its outcome is in status()).
  void operationFinished();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::optional<backup::SnapshotAggregator> aggregator() const;
  void beginExport();
  void beginImport();
  void finishImport(const backup::SnapshotAggregator& aggregator, backup::ImportResult<backup::ReadBackup> read);
  void setMessage(const QString& text);
  void setBusy(bool busy);
  void updateButtons();

  std::shared_ptr<session::ReaderCoordinator> coordinator_;
  std::string generator_;
  std::string locale_;
  Retranslator texts_;
  ChooseCategories chooseCategories_;
  ChooseFile chooseFile_;
  QPushButton* export_;
  QPushButton* import_;
  QLabel* waiting_;
  ReaderStatePage* failure_;
  QLabel* working_;
  QLabel* message_;
  QLabel* footer_;
  QTimer* readiness_;
  bool busy_ = false;
  bool importing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tarnwick::ui::settings_panes
