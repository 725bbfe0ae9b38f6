// DiagnosticsWindow: the window "host-diagnostics" where the user reviews a diagnostic report,
// adds a description and saves it to a place of their choosing. Nothing is uploaded.
//
// Each time the window is shown, and on "Refresh Report", it takes a snapshot of the diagnostics
// log (HostDiagnosticReport::snapshot); the preview ("host.diagnostics.preview") is the exact text
// that will be saved, the description ("host.diagnostics.description") included as typed. "Save…"
// ("host.diagnostics.save") opens a file dialog for a plain-text file named "Diagnostic Report.txt";
// the text taken when "Save…" was pressed is written atomically (base::writeFileAtomically: every
// step checked and flushed before the rename, so a file already there stays whole on a full disk)
// where the user confirms: "Report saved locally. Nothing was uploaded." ("host.diagnostics.saved")
// on success, "Could not save the report. Try another location." in red on failure with the
// system's reason under it ("No space left on device"), no message on cancel.
// While the dialog is open the editor and the button row are disabled; a change of the
// description, a refresh or showing the window again clears the message.
//
// Texts follow the interface language and its direction. UI thread only.
#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "diagnostics/diagnostic_report.h"

namespace tarnwick::shell {
class HostLanguageController;
}

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tarnwick::ui {

class DiagnosticsWindow final : public QWidget {
  Q_OBJECT

 public:
  enum class SaveState { ready, choosing, saved, failed };

  DiagnosticsWindow(const diagnostics::HostDiagnostics& log, shell::HostLanguageController& language,
                    QWidget* parent = nullptr);

  void present();
  SaveState saveState() const { return saveState_; }
  QString previewText() const;
  // The open save dialog (non-native, window-modal), while the state is `choosing`.
  QFileDialog* saveDialog() const { return dialog_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void takeSnapshot();
  void save();
  void finishSave(const QString& destination, const QString& text);
  void setSaveState(SaveState state);
  void showFailure();
  void retranslate();

  const diagnostics::HostDiagnostics& log_;
  shell::HostLanguageController& language_;
  std::optional<diagnostics::HostDiagnosticReport> snapshot_;
  SaveState saveState_ = SaveState::ready;
  QString failureReason_;  // why the last save failed, in the system's words
  QLabel* title_;
  QLabel* intro_;
  QLabel* describe_;
  QPlainTextEdit* description_;
  QLabel* previewTitle_;
  QPlainTextEdit* preview_;
  QLabel* note_;
  QLabel* saved_;
  QLabel* failed_;
  QPushButton* refresh_;
  QPushButton* close_;
  QPushButton* save_;
  QPointer<QFileDialog> dialog_;
};

}  // namespace tarnwick::ui
