// CrashReviewWindow: the window "host-crash-report" where the user sees a stored crash report,
// learns what sending it would share, reads the exact bytes a send would post, and decides — send
// it, delete it, or leave it for later. It shows the crash controller's published state and calls
// one controller operation per button; it keeps no copy of the state.
//
// Content, top to bottom in a scroll area: the title ("%@ Crash Report"), the introduction, the two
// consent paragraphs (only when a destination is configured: they describe a service this build
// may not use), the destination line ("Not configured — …" without one), the report identifier,
// the disclosure "Technical report — exact contents sent" with the envelope text (objectName
// "host.crash.preview", collapsed each time the window is made; only while the state carries a
// report), the status line by state ("host.crash.sent" when sent), the capture-failure line, and
// the retention note. Below: "Delete Report", "Later"/"Close", "Send This Report"
// ("host.crash.send", only with a destination, in review or failed).
//
// CrashPresentation: opens the window whenever the controller asks (shouldPresent) and clears the
// request; the menu command "Review Crash Reports…" refreshes, clears the request and opens it.
//
// Texts follow the interface language (re-rendered after every change of the language
// controller's selection), and the layout its direction. UI thread only.
#pragma once

#include <QWidget>

#include <functional>

namespace tarnwick::crash {
class HostCrashController;
}
namespace tarnwick::shell {
class HostLanguageController;
}

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tarnwick::ui {

class CrashReviewWindow final : public QWidget {
  Q_OBJECT

 public:
  CrashReviewWindow(crash::HostCrashController& controller, shell::HostLanguageController& language,
                    QWidget* parent = nullptr);

  // Shows the window, or brings it forward when it is open.
  void present();

  QPushButton* deleteButton() const { return delete_; }
  QPushButton* keepButton() const { return keep_; }
  QPushButton* sendButton() const { return send_; }
  QToolButton* detailsToggle() const { return details_; }
  QPlainTextEdit* preview() const { return preview_; }
  QLabel* statusLine() const { return status_; }

 private:
  void showState();
  void showDisclosureArrow();
  void retranslate();

  crash::HostCrashController& controller_;
  shell::HostLanguageController& language_;
  QLabel* title_;
  QLabel* intro_;
  QLabel* consent_;
  QLabel* consentDetails_;
  QLabel* destination_;
  QLabel* reportID_;
  QToolButton* details_;
  QPlainTextEdit* preview_;
  QLabel* status_;
  QLabel* captureFailed_;
  QLabel* retention_;
  QPushButton* delete_;
  QPushButton* keep_;
  QPushButton* send_;
};

// Opens the review window whenever the controller's shouldPresent is true, then clears it.
class CrashPresentation final : public QObject {
  Q_OBJECT

 public:
  CrashPresentation(crash::HostCrashController& controller, std::function<void()> open, QObject* parent = nullptr);
};

// The menu command's action: refresh, clear the request, open.
void reviewCrashReports(crash::HostCrashController& controller, CrashReviewWindow& window);

}  // namespace tarnwick::ui
