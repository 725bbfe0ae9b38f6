/*
 * Lays out a window over one crash report and redraws it whenever the crash controller publishes a
 * change. The constructor creates the widgets without texts, wires the buttons and binds the
 * updates. Send and Delete call the controller and leave the widgets alone; the outcome comes back
 * as an update that runs showState(), which reads the controller afresh. A language change runs
 * retranslate(), which sets the fixed texts and then calls showState() for those that depend on
 * the state. CrashPresentation opens the window on the controller's request, reviewCrashReports()
 * on a direct call.
 */
#include "ui/crash/crash_review_window.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "crash/crash_controller.h"
#include "crash/crash_config.h"
#include "shell/host_branding.h"
#include "shell/language_controller.h"
#include "ui/crash/crash_texts.h"
#include "ui/crash/window_parts.h"
#include "ui/engine_signal.h"
#include "ui/window_placement.h"

namespace tarnwick::ui {
namespace {

using crash::CrashReviewState;

// sentCleanupFailed counts although the report was delivered, because its local copy still exists
// and can be shown and deleted. showState() also tests that the crash is really there.
bool carriesReport(CrashReviewState kind) {
  return kind == CrashReviewState::review || kind == CrashReviewState::sending || kind == CrashReviewState::failed ||
         kind == CrashReviewState::sentCleanupFailed;
}

// The result is a text key for crashText(), not display text. Null means there is nothing to say,
// and showState() then hides the status line.
const char* statusKey(CrashReviewState kind) {
  switch (kind) {
    case CrashReviewState::review: return nullptr;
    case CrashReviewState::sending: return "Sending the approved report…";
    case CrashReviewState::failed:
      return "Sending did not complete. Nothing will retry automatically. You may retry or delete the local report.";
    case CrashReviewState::sentCleanupFailed:
      return "Report delivered, but the local copy could not be removed. Delete it before sending another copy.";
    case CrashReviewState::empty: return "No pending crash report.";
    case CrashReviewState::sent: return "Report sent. The prepared local copy has been removed.";
    case CrashReviewState::storageFailed: return "Could not prepare the local report. Nothing was uploaded.";
  }
  return nullptr;
}

}  // namespace

CrashReviewWindow::CrashReviewWindow(crash::HostCrashController& controller, shell::HostLanguageController& language,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), controller_(controller), language_(language) {
  setObjectName(QStringLiteral("host-crash-report"));
  resize(720, 480);
  // The added 40 is the layout's two 20-pixel margins, so the minimum of 660 by 370 leaves 620 by
  // 330 inside them.
  setMinimumSize(620 + 40, 330 + 40);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(20, 20, 20, 20);
  outer->setSpacing(12);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // With the bar permanently present, the column keeps its width when the preview unfolds, so the
  // wrapped labels do not reflow.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* column = new QWidget(scroll);
  auto* inner = new QVBoxLayout(column);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(12);

  title_ = wrappedLabel(column, TextStyle::title);
  intro_ = wrappedLabel(column, TextStyle::body);
  consent_ = wrappedLabel(column, TextStyle::caption);
  consentDetails_ = wrappedLabel(column, TextStyle::caption);
  destination_ = wrappedLabel(column, TextStyle::caption, true);
  destination_->setObjectName(QStringLiteral("host.crash.destination"));
  reportID_ = wrappedLabel(column, TextStyle::caption, true);
  reportID_->setObjectName(QStringLiteral("host.crash.report-id"));
  details_ = new QToolButton(column);
  details_->setCheckable(true);
  details_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  details_->setAutoRaise(true);
  details_->setObjectName(QStringLiteral("host.crash.details"));
  preview_ = new QPlainTextEdit(column);
  preview_->setObjectName(QStringLiteral("host.crash.preview"));
  preview_->setReadOnly(true);
  // This has to follow setReadOnly(), which sets interaction flags of its own. Keyboard selection
  // lets the report be read and copied without a mouse.
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  preview_->setFixedHeight(280);
  preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
  preview_->setVisible(false);
  status_ = wrappedLabel(column, TextStyle::body);
  captureFailed_ = wrappedLabel(column, TextStyle::body);
  captureFailed_->setObjectName(QStringLiteral("host.crash.capture-failed"));
  retention_ = wrappedLabel(column, TextStyle::caption);
  // The order of this list is the order on screen, top to bottom.
  for (QWidget* item : std::initializer_list<QWidget*>{title_, intro_, consent_, consentDetails_, destination_, reportID_,
                                                        details_, preview_, status_, captureFailed_, retention_}) {
    inner->addWidget(item);
  }
  inner->addStretch(1);
  scroll->setWidget(column);
  outer->addWidget(scroll, 1);

  const ButtonRow row = buttonRow(this, "host.crash.delete", "host.crash.keep", "host.crash.send");
  delete_ = row.leading;
  keep_ = row.middle;
  send_ = row.trailing;
  outer->addLayout(row.layout);

  // isHidden() tells whether showState() hid the toggle itself. isVisible() would also be false
  // while the window is not shown, and the preview would then stay closed.
  connect(details_, &QToolButton::toggled, this, [this](bool expanded) {
    preview_->setVisible(expanded && !details_->isHidden());
    showDisclosureArrow();
  });
  connect(delete_, &QPushButton::clicked, this, [this] { controller_.discard(); });
  connect(keep_, &QPushButton::clicked, this, &QWidget::close);
  installCloseKeys(*this);  // as Keep: the report stays for a later review
  connect(send_, &QPushButton::clicked, this, [this] { controller_.approve(); });

  // One handler serves all three updates because showState() reads every value again, whichever of
  // them changed.
  EngineSignal::of(controller_.stateUpdates(), this)->bind(this, [this] { showState(); });
  EngineSignal::of(controller_.captureFailedUpdates(), this)->bind(this, [this] { showState(); });
  EngineSignal::of(controller_.sentReportIDUpdates(), this)->bind(this, [this] { showState(); });
  EngineSignal::of(language_.selectionUpdates(), this)->bind(this, [this] { retranslate(); });
}

// A minimized window would stay minimized after show() alone, hence showNormal() first. raise()
// restacks the window, and activateWindow() asks for the keyboard focus.
void CrashReviewWindow::present() {
  if (isMinimized()) showNormal();
  show();
  keepInsideScreen(*this);
  raise();
  activateWindow();
}

void CrashReviewWindow::showDisclosureArrow() {
  // An icon rather than the tool button's arrow type, which Fusion leaves out right to left.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Expanded points down in both directions. Collapsed points the way the text runs: right in
  // English, left in Arabic.
  const QStyle::StandardPixmap arrow =
      details_->isChecked() ? QStyle::SP_ArrowDown : (rtl ? QStyle::SP_ArrowLeft : QStyle::SP_ArrowRight);
  details_->setIcon(style()->standardIcon(arrow));
}

void CrashReviewWindow::retranslate() {
  // The direction is set before the arrow is chosen, since showDisclosureArrow() reads
  // layoutDirection().
  setLayoutDirection(language_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  showDisclosureArrow();
  setWindowTitle(crashText("Crash Report"));
  title_->setText(crashText("%@ Crash Report", QString::fromStdString(shell::HostBranding::displayName())));
  intro_->setText(crashText(
      "You can help us investigate by sending this crash report. Nothing is uploaded unless you choose Send This Report."));
  consent_->setText(crashText(
      "The report contains the crash type and technical addresses that locate the failure in the app. It excludes "
      "searched words, dictionary names and paths, article contents, screenshots and account identifiers. Sending "
      "shares this report with Vantor through the crash-report service at the destination shown below. The receiving "
      "server sees your connection IP even when stored location fields are removed."));
  consentDetails_->setText(crashConsentDetails(crash::config::kSupportEmail));
  details_->setText(crashText("Technical report — exact contents sent"));
  captureFailed_->setText(crashText("A recovered crash could not be prepared locally. No automatic upload occurred."));
  retention_->setText(crashText(
      "Up to 3 prepared reports are kept on this computer and expire after 7 days, checked when reports are opened. "
      "Later keeps this report for review; Delete Report removes it without sending. Raw crash records hold only "
      "numbers and are deleted once the report is prepared."));
  delete_->setText(crashText("Delete Report"));
  send_->setText(crashText("Send This Report"));
  // The destination, report ID, status and Later/Close texts are translated too but depend on the
  // state, so they are rendered again here.
  showState();
}

// Can be called any number of times: it derives each widget's visibility, text and enabled state
// from the controller's current values and relies on no earlier call, apart from the toggle's
// checked state.
void CrashReviewWindow::showState() {
  const crash::CrashState state = controller_.state();
  const auto& destination = controller_.destination();
  // Both conditions are needed: the kind says a report belongs on screen, and the test of
  // state.crash guards the dereferences below.
  const bool hasReport = carriesReport(state.kind) && state.crash;

  // The consent paragraphs describe the service a configured destination sends to; without one
  // nothing can be sent and they would describe a service this build does not use.
  consent_->setVisible(destination.has_value());
  consentDetails_->setVisible(destination.has_value());
  // Without a destination the host is empty, which selects the "Not configured" phrase. That
  // phrase is translated by itself before it replaces %@.
  const std::string host = destination ? destination->host() : std::string();
  destination_->setText(crashText("Destination: %@", host.empty() ? crashText("Not configured — you can keep or delete this report")
                                                                   : QString::fromStdString(host)));
  // Once a report is sent and removed the state carries none, so the identifier comes from the
  // controller's sentReportID(). The user can still quote it in a deletion request.
  const std::optional<std::string> id = hasReport ? std::optional<std::string>(state.crash->id) : controller_.sentReportID();
  reportID_->setVisible(id.has_value());
  if (id) reportID_->setText(crashText("Report ID: %@", QString::fromStdString(*id)));

  details_->setVisible(hasReport);
  // The toggle keeps its checked state while hidden, so a preview left open reappears with the
  // next report.
  preview_->setVisible(hasReport && details_->isChecked());
  const QString previewText = hasReport ? QString::fromStdString(state.crash->preview()) : QString();
  // setPlainText() would drop the selection and scroll position, so unchanged text is left alone,
  // for example when review turns into sending with the same report.
  if (preview_->toPlainText() != previewText) preview_->setPlainText(previewText);

  const char* status = statusKey(state.kind);
  status_->setVisible(status != nullptr);
  status_->setText(status ? crashText(status) : QString());
  // The object name changes with the state, so a lookup by name finds this label under one of the
  // two names at a time.
  status_->setObjectName(state.kind == CrashReviewState::sent ? QStringLiteral("host.crash.sent") : QStringLiteral("host.crash.status"));
  captureFailed_->setVisible(controller_.captureFailed());

  // Sending is left out so that a report cannot be deleted while it is on its way. The other
  // states left out carry no report.
  const bool deletable = state.kind == CrashReviewState::review || state.kind == CrashReviewState::failed ||
                         state.kind == CrashReviewState::sentCleanupFailed;
  delete_->setEnabled(deletable);
  keep_->setText(hasReport ? crashText("Later") : crashText("Close"));
  keep_->setEnabled(state.kind != CrashReviewState::sending);
  // sentCleanupFailed may be deleted but not sent, because that report has already been delivered
  // and would arrive twice.
  send_->setEnabled(destination.has_value() &&
                    (state.kind == CrashReviewState::review || state.kind == CrashReviewState::failed));
}

// The handler holds the controller by reference, so the controller must outlive this binding. The
// open callback is moved into the handler.
CrashPresentation::CrashPresentation(crash::HostCrashController& controller, std::function<void()> open, QObject* parent)
    : QObject(parent) {
  EngineSignal::of(controller.shouldPresentUpdates(), this)->bind(this, [&controller, open = std::move(open)] {
    // An update can also announce that the request was cleared, as the reset below does. This
    // check keeps such a change from opening the window.
    if (!controller.shouldPresent()) return;
    open();
    controller.setShouldPresent(false);
  });
}

// The refresh comes first so that the window opens on current state. Clearing the request
// afterwards also covers one raised by the refresh, as the window is opened here anyway.
void reviewCrashReports(crash::HostCrashController& controller, CrashReviewWindow& window) {
  controller.refresh();
  controller.setShouldPresent(false);
  window.present();
}

}  // namespace tarnwick::ui
