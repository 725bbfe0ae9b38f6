/*
 * Builds the report window and moves it between its four save states. A snapshot of the log is
 * taken on showing or refreshing. previewText() joins it with the typed description, and both the
 * preview and the file get their text from there. save() fixes that text, opens a dialog and
 * returns at once; the dialog's finished signal leads to finishSave(), which writes the file and
 * reports the outcome. setSaveState() alone decides which message shows and which controls are
 * enabled, so a change of state has to go through it.
 */
#include "ui/diagnostics/diagnostics_window.h"

#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <string_view>

#include "base/atomic_file.h"
#include "shell/language_controller.h"
#include "shell/host_l10n.h"
#include "ui/crash/crash_texts.h"
#include "ui/crash/window_parts.h"
#include "ui/engine_signal.h"
#include "ui/window_placement.h"
#include "ui/write_failure_text.h"

namespace tarnwick::ui {
namespace {

// HexArgb keeps the 0.3 alpha in the colour's name; the plain name would drop it and give a solid
// border.
void frame(QPlainTextEdit* edit) {
  edit->setFrameShape(QFrame::Box);
  QPalette palette = edit->palette();
  QColor border = palette.color(QPalette::WindowText);
  border.setAlphaF(0.3f);
  edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; }").arg(border.name(QColor::HexArgb)));
}

}  // namespace

DiagnosticsWindow::DiagnosticsWindow(const diagnostics::HostDiagnostics& log, shell::HostLanguageController& language,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), log_(log), language_(language) {
  setObjectName(QStringLiteral("host-diagnostics"));
  resize(700, 650);
  // The 40 is the column's margins, 20 px on each side, which leaves at least 620 by 540 px for
  // the contents.
  setMinimumSize(620 + 40, 540 + 40);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);

  title_ = wrappedLabel(this, TextStyle::title);
  intro_ = wrappedLabel(this, TextStyle::body);
  describe_ = wrappedLabel(this, TextStyle::body);
  description_ = new QPlainTextEdit(this);
  description_->setObjectName(QStringLiteral("host.diagnostics.description"));
  description_->setFixedHeight(65);
  frame(description_);
  previewTitle_ = wrappedLabel(this, TextStyle::headline);
  preview_ = new QPlainTextEdit(this);
  preview_->setObjectName(QStringLiteral("host.diagnostics.preview"));
  preview_->setReadOnly(true);
  // setReadOnly() replaces the interaction flags, so these have to be set after it; they add
  // selection by keyboard.
  preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  preview_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  frame(preview_);
  note_ = wrappedLabel(this, TextStyle::caption);
  note_->setForegroundRole(QPalette::PlaceholderText);
  saved_ = wrappedLabel(this, TextStyle::body);
  saved_->setObjectName(QStringLiteral("host.diagnostics.saved"));
  failed_ = wrappedLabel(this, TextStyle::body);
  failed_->setObjectName(QStringLiteral("host.diagnostics.failed"));
  failed_->setStyleSheet(QStringLiteral("color: #d70015;"));
  // The system's reason is appended to this label after a line break. As plain text the break is
  // kept and nothing in the reason is read as markup.
  failed_->setTextFormat(Qt::PlainText);

  for (QWidget* item : std::initializer_list<QWidget*>{title_, intro_, describe_, description_, previewTitle_}) column->addWidget(item);
  // The preview is the one item with a stretch factor, so it takes the height left over as the
  // window grows.
  column->addWidget(preview_, 1);
  for (QWidget* item : std::initializer_list<QWidget*>{note_, saved_, failed_}) column->addWidget(item);

  const ButtonRow row = buttonRow(this, "host.diagnostics.refresh", "host.diagnostics.close", "host.diagnostics.save");
  refresh_ = row.leading;
  close_ = row.middle;
  save_ = row.trailing;
  column->addLayout(row.layout);

  // Typing renders the held snapshot again without reading the log. It also returns to `ready`,
  // because a message about the last save no longer fits the text now shown. In `choosing` the
  // state is left alone, so that the button row stays disabled.
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    preview_->setPlainText(previewText());
    if (saveState_ != SaveState::choosing) setSaveState(SaveState::ready);
  });
  connect(refresh_, &QPushButton::clicked, this, [this] { takeSnapshot(); });
  connect(close_, &QPushButton::clicked, this, &QWidget::close);
  installCloseKeys(*this);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });

  // bind() calls retranslate() at once as well as on later changes, which is how the labels and
  // buttons get their first texts; they must all exist by this point.
  EngineSignal::of(language_.selectionUpdates(), this)->bind(this, [this] { retranslate(); });
  // Hides both result messages. There is no snapshot yet, so the button row stays disabled until
  // the window is first shown.
  setSaveState(SaveState::ready);
}

void DiagnosticsWindow::present() {
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  // show() sends no show event to a window that is already visible, so the snapshot is taken here;
  // for a hidden window showEvent() takes it.
  if (isVisible()) takeSnapshot();
  show();
  keepInsideScreen(*this);
  raise();
  activateWindow();
}

void DiagnosticsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  takeSnapshot();
}

// Empty until the first snapshot. The description is passed in at each call and is not part of the
// snapshot, so a refresh keeps what was typed.
QString DiagnosticsWindow::previewText() const {
  if (!snapshot_) return QString();
  return QString::fromStdString(snapshot_->text(description_->toPlainText().toStdString()));
}

void DiagnosticsWindow::takeSnapshot() {
  snapshot_ = diagnostics::HostDiagnosticReport::snapshot(log_);
  preview_->setPlainText(previewText());
  setSaveState(SaveState::ready);
}

void DiagnosticsWindow::save() {
  // Taken before the dialog opens and captured by value below, so the file gets the text as it
  // stood when the button was pressed.
  const QString text = previewText();
  auto* dialog = new QFileDialog(this);
  dialog_ = dialog;
  // The dialog deletes itself once closed, and `dialog_`, a QPointer, then reads null.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(crashText("Plain text (*.txt)"));
  // A name typed without a suffix gets this one: "report" is saved as "report.txt".
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  dialog->selectFile(QString::fromUtf8(diagnostics::kDiagnosticReportFileName.data(),
                                       static_cast<qsizetype>(diagnostics::kDiagnosticReportFileName.size())));
  dialog->setWindowModality(Qt::WindowModal);
  setSaveState(SaveState::choosing);
  // Cancel, or an empty selection, goes back to `ready` and shows no message.
  connect(dialog, &QFileDialog::finished, this, [this, dialog, text](int result) {
    const QStringList files = dialog->selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty()) {
      finishSave(files.first(), text);
    } else {
      setSaveState(SaveState::ready);
    }
  });
  dialog->open();
}

void DiagnosticsWindow::finishSave(const QString& destination, const QString& text) {
  // Written beside the chosen file, flushed and renamed over it: a failure (a full disk, a folder
  // that cannot be written) leaves a file already there whole, and the window says why.
  const QByteArray bytes = text.toUtf8();
  // `failure` is empty on success. The view points into `bytes`, which therefore has to be a named
  // value that outlives the call.
  const auto failure = base::writeFileAtomically(std::filesystem::path(QFile::encodeName(destination).toStdString()),
                                                 std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // A success clears the reason, so an old one cannot reappear under the advice later. The label's
  // text is set before setSaveState() makes it visible.
  failureReason_ = failure ? writeFailureText(*failure, shell::HostL10n::selectedLanguage()) : QString();
  showFailure();
  setSaveState(failure ? SaveState::failed : SaveState::saved);
}

// Kept apart from finishSave() because retranslate() also calls it, to put the advice into the new
// language with the stored reason still under it.
void DiagnosticsWindow::showFailure() {
  // The system's reason (plain text) on a line of its own under the advice.
  const QString advice = crashText("Could not save the report. Try another location.");
  failed_->setText(failureReason_.isEmpty() ? advice : advice + QLatin1Char('\n') + failureReason_);
}

void DiagnosticsWindow::setSaveState(SaveState state) {
  saveState_ = state;
  saved_->setVisible(state == SaveState::saved);
  failed_->setVisible(state == SaveState::failed);
  const bool idle = state != SaveState::choosing;
  description_->setEnabled(idle);
  // Without a snapshot there is nothing to save, so being idle is not enough to enable the row.
  const bool rowEnabled = idle && snapshot_.has_value();
  for (QPushButton* button : {refresh_, close_, save_}) button->setEnabled(rowEnabled);
}

void DiagnosticsWindow::retranslate() {
  setLayoutDirection(language_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  setWindowTitle(crashText("Save Diagnostic Report"));
  title_->setText(crashText("Save Diagnostic Report"));
  intro_->setText(crashText(
      "Review the entire report below. Saving creates a local text file; nothing is uploaded. You decide whether to share it."));
  describe_->setText(crashText("Describe the problem (optional). Avoid personal information."));
  previewTitle_->setText(crashText("Report preview — exact contents of the saved file"));
  note_->setText(crashText(
      "Only the last 100 content-free events from this session are included. No screenshots, dictionary files or crash "
      "logs are attached."));
  saved_->setText(crashText("Report saved locally. Nothing was uploaded."));
  showFailure();
  refresh_->setText(crashText("Refresh Report"));
  close_->setText(crashText("Close"));
  save_->setText(crashText("Save…"));
}

}  // namespace tarnwick::ui
