// The diagnostics window over a real log on the Qt executor: the snapshot taken on showing, the
// description changing the preview at once, cancelling, saving and failing to save through the
// window's own file dialog. Screenshots light, dark and right to left.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <iterator>

#include "chrome_test_support.h"
#include "diagnostics/diagnostics_log.h"
#include "qt_test_support.h"
#include "settings/settings_store.h"
#include "shell/host_l10n.h"
#include "shell/language_controller.h"
#include "small_disk.h"
#include "temp_dir.h"
#include "ui/diagnostics/diagnostics_window.h"
#include "ui/qt_executor.h"
#include "window_language.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;
using testing::waitFor;
using SaveState = DiagnosticsWindow::SaveState;

// Exercises the window over a real log fed through a channel, finding its widgets by object name.
// SetUp fills the log with known entries before the window is built, so the first snapshot is
// predictable; later events reach the preview only by a refresh, while typing in the description
// reaches it at once. Saves go through saveTo, which presses the button, checks that the window is
// locked and answers the dialog. The outcome comes later, so tests wait for the save state before
// they read labels or files.
class DiagnosticsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.start(events_);
    events_.send(reader::diagnostic::Lifecycle{reader::DiagnosticPhase::active});
    events_.send(reader::diagnostic::Activity{reader::activity::SearchCompleted{reader::SearchMode::headword, true}});
    // Three entries for two events: starting the log adds the "Diagnostic session started" line
    // itself. Waiting here keeps a late event from falling outside the first snapshot.
    ASSERT_TRUE(waitFor([&] { return log_.entries().size() == 3; }));
    window_ = std::make_unique<DiagnosticsWindow>(log_, *language_);
  }
  // The window refers to the log and the language controller, so it goes before them.
  void TearDown() override { window_.reset(); }

  QPlainTextEdit* description() const { return window_->findChild<QPlainTextEdit*>("host.diagnostics.description"); }
  QPushButton* button(const char* name) const { return window_->findChild<QPushButton*>(name); }
  QLabel* label(const char* name) const { return window_->findChild<QLabel*>(name); }

  // Presses "Save…", then answers the dialog with `file` (accepted) or cancels it.
  void saveTo(const std::optional<fs::path>& file) {
    button("host.diagnostics.save")->click();
    ASSERT_TRUE(waitFor([&] { return window_->saveDialog() != nullptr && window_->saveDialog()->isVisible(); }));
    QFileDialog* dialog = window_->saveDialog();
    // While the dialog is open the window locks saving, closing, refreshing and the description,
    // so the text being saved cannot change and no second dialog can start.
    EXPECT_EQ(window_->saveState(), SaveState::choosing);
    EXPECT_FALSE(button("host.diagnostics.save")->isEnabled());
    EXPECT_FALSE(button("host.diagnostics.close")->isEnabled());
    EXPECT_FALSE(button("host.diagnostics.refresh")->isEnabled());
    EXPECT_FALSE(description()->isEnabled());
    if (!file) {
      // Cancelling ends the helper here; the caller then waits for the state to return to ready.
      dialog->reject();
      return;
    }
    // An existing file is replaced as if its question had been answered Yes.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->selectFile(QString::fromStdString(file->string()));
    // QFileDialog makes accept() protected while QDialog has it public, hence the cast. The call
    // is virtual, so the file dialog's own handling still runs.
    static_cast<QDialog*>(dialog)->accept();
  }

  testing::TempDir temp;
  QtUiExecutor executor_;
  testing::WindowLanguage look_{temp / "settings"};
  std::unique_ptr<shell::HostLanguageController>& language_ = look_.controller;
  runtime::Channel<reader::ReaderDiagnosticEvent> events_;
  // Declared after the executor and the channel it uses, so it is destroyed before both.
  diagnostics::HostDiagnostics log_{executor_};
  std::unique_ptr<DiagnosticsWindow> window_;
};

TEST_F(DiagnosticsWindowTest, ShowingTakesASnapshotAndTypingChangesThePreview) {
  window_->present();
  const QString preview = window_->findChild<QPlainTextEdit*>("host.diagnostics.preview")->toPlainText();
  EXPECT_TRUE(preview.contains(QString::fromUtf8(" diagnostic report \u2014 format 1\n"))) << preview.toStdString();
  const QStringList lines = preview.split('\n');
  // An assertion and not an expectation, because the fixed indexes 3 and 7 below must lie inside
  // the list.
  ASSERT_GE(lines.size(), 16);
  // Nothing has been typed yet, so the report says so in words and does not leave a blank line.
  EXPECT_EQ(lines[7], "(none)");
  EXPECT_TRUE(lines[3].startsWith("System: ")) << lines[3].toStdString();
  EXPECT_FALSE(lines[3].contains("macOS"));
  // One search over three joined lines checks their order too, and that nothing stands between
  // them.
  EXPECT_TRUE(preview.contains("Diagnostic session started\nReader lifecycle: active\nSearch completed: headword, results\n"));
  EXPECT_TRUE(button("host.diagnostics.save")->isEnabled());
  testing::saveLookScreenshots(*window_, QStringLiteral("diagnostics"), [this](bool rtl) {
    language_->select(rtl ? shell::HostLanguage::persian : shell::HostLanguage::english);
  });

  // Events after the snapshot show only after a refresh.
  events_.send(reader::diagnostic::AudioFailed{reader::AudioFailure::missingResource});
  // The event must be in the log before the preview is checked; otherwise its absence could merely
  // mean that it had not arrived.
  ASSERT_TRUE(waitFor([&] { return log_.entries().size() == 4; }));
  EXPECT_FALSE(window_->previewText().contains("Audio failed"));
  button("host.diagnostics.refresh")->click();
  EXPECT_TRUE(window_->previewText().contains("Audio failed: missingResource"));

  description()->setFocus();
  // Real key events go to the field, so the preview is tested through the same change signal a
  // user's typing causes. No refresh is pressed.
  QTest::keyClicks(description(), "It froze");
  EXPECT_TRUE(window_->findChild<QPlainTextEdit*>("host.diagnostics.preview")->toPlainText().contains(
      "(provided voluntarily):\nIt froze\n"));
}

TEST_F(DiagnosticsWindowTest, CancelSaveFailAndSaveAgain) {
  window_->present();
  // Cancelling is not a failure: the state goes back to ready and neither message appears.
  saveTo(std::nullopt);
  ASSERT_TRUE(waitFor([&] { return window_->saveState() == SaveState::ready; }));
  EXPECT_FALSE(label("host.diagnostics.saved")->isVisible());
  EXPECT_FALSE(label("host.diagnostics.failed")->isVisible());

  // The parent folder is missing, so the write fails whatever the user's rights are, even for
  // root.
  saveTo(temp / "no such folder" / "Diagnostic Report.txt");
  ASSERT_TRUE(waitFor([&] { return window_->saveState() == SaveState::failed; }));
  EXPECT_TRUE(label("host.diagnostics.failed")->isVisible());
  // The reason names the folder that refused, as the file system names it.
  const QString failed = label("host.diagnostics.failed")->text();
  // Checked in three parts because the path in the middle differs on every run.
  EXPECT_TRUE(failed.startsWith("Could not save the report. Try another location.\nThe folder ")) << failed.toStdString();
  EXPECT_TRUE(failed.contains(QString::fromStdString((temp / "no such folder").string()))) << failed.toStdString();
  EXPECT_TRUE(failed.endsWith(" cannot be written: No such folder.")) << failed.toStdString();
  testing::saveScreenshot(*window_, QStringLiteral("diagnostics-failed"));

  // Taken after the failure and before the next save, so the file is compared with the text shown
  // at the moment of saving.
  const QString expected = window_->previewText();
  const fs::path target = temp / "Diagnostic Report.txt";
  // Starts from the failed state, so the button checks inside saveTo also show that a failure
  // leaves the window usable.
  saveTo(target);
  ASSERT_TRUE(waitFor([&] { return window_->saveState() == SaveState::saved; }));
  EXPECT_FALSE(label("host.diagnostics.failed")->isVisible());
  EXPECT_TRUE(label("host.diagnostics.saved")->isVisible());
  std::ifstream in(target, std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compares the bytes on disk with the UTF-8 form of the preview, so a changed line end or
  // encoding would fail.
  EXPECT_EQ(saved, expected.toStdString());
  EXPECT_EQ(saved.back(), '.') << "no line feed after the last line";
  testing::saveScreenshot(*window_, QStringLiteral("diagnostics-saved"));

  // A single character is enough to return to ready, since the saved file no longer matches the
  // preview.
  QTest::keyClicks(description(), "x");
  EXPECT_EQ(window_->saveState(), SaveState::ready);
  EXPECT_FALSE(label("host.diagnostics.saved")->isVisible()) << "a change of the description clears the message";
}

// Saving over an earlier report on a full disk keeps that report whole and says why.
TEST_F(DiagnosticsWindowTest, ASaveOverAnOldReportOnAFullDiskKeepsItAndSaysWhy) {
  testing::SmallDisk disk(temp / "full");
  // Mounting needs rights a test run may lack, so the test is skipped there and does not fail.
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root and mount namespaces)";
  const fs::path target = temp / "full" / "Diagnostic Report.txt";
  const std::string old = "an earlier report";
  // The old report is written before the disk is filled, as there would be no room for it
  // afterwards.
  std::ofstream(target, std::ios::binary) << old;
  disk.fill();
  window_->present();
  saveTo(target);
  ASSERT_TRUE(waitFor([&] { return window_->saveState() == SaveState::failed; }));
  // Unlike the missing folder, a full disk gives only the system's reason, with no folder named.
  EXPECT_EQ(label("host.diagnostics.failed")->text(),
            "Could not save the report. Try another location.\nNo space left on device.");
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), old);
  // The two entries are the old report and what fill() put there to take up the space; a third
  // would be a leftover of the failed save.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp / "full"), fs::directory_iterator()), 2) << "a temporary file was left";
  testing::saveScreenshot(*window_, QStringLiteral("diagnostics-full-disk"));
}

// A report saved over a symbolic link (a file kept in a linked folder) goes into the file the
// link names; the link stays.
TEST_F(DiagnosticsWindowTest, ASaveOverALinkWritesTheFileItNames) {
  fs::create_directories(temp / "kept");
  const fs::path named = temp / "kept" / "Diagnostic Report.txt";
  std::ofstream(named, std::ios::binary) << "an earlier report";
  const fs::path link = temp / "Diagnostic Report.txt";
  fs::create_symlink(named, link);
  window_->present();
  // Read before saving, for comparison with the file behind the link.
  const QString expected = window_->previewText();
  saveTo(link);
  ASSERT_TRUE(waitFor([&] { return window_->saveState() == SaveState::saved; }));
  // symlink_status looks at the link itself; plain status would follow it and see a regular file.
  // A save that renamed a new file over the path would have replaced the link and fail here.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  // Reads by the real name and not through the link, so the text must have landed in the original
  // file.
  std::ifstream in(named, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), expected.toStdString());
}

}  // namespace
}  // namespace tarnwick::ui
