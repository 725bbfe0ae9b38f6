// The Backup pane's choosers (the file, and before it the categories, "Export snapshot" and
// "Import snapshot") keep the keys of the window they open over, in the real application (a
// --data folder holding Debian's WordNet DSL): Ctrl+W closes the chooser of an import and of an
// export, leaving the pane as it was, and Ctrl+Q closes it and quits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

#include "qt_test_support.h"
#include "settings_app_fixture.h"
#include "ui/settings/backup_pane.h"

namespace tarnwick::app {
namespace {

using testing::waitFor;
using ui::settings_panes::BackupChooser;
using ui::settings_panes::BackupPane;

class BackupChooserKeysTest : public SettingsAppTest {
 protected:
  void SetUp() override {
    SettingsAppTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    window_ = &openSettings();
    window_->showPane(ui::SettingsPaneKey::backup);
    pane_ = window_->backupPane();
    ASSERT_TRUE(waitFor([&] { return pane_->importButton()->isEnabled(); })) << "the reader is active and restored";
    // Every category, confirmed at once: what opens next is the file chooser.
    pane_->setChooseCategories([](BackupChooser& chooser) -> std::optional<BackupPane::Choice> {
      return BackupPane::Choice{chooser.selections(), false};
    });
  }

  // Presses `key` in the file chooser once it is up (its own loop runs under `open`); true when
  // the chooser came, took the key and was gone when `open` returned.
  // The file chooser, or the chooser of categories.
  static QDialog* fileChooser() { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }
  static QDialog* categoryChooser() { return qobject_cast<BackupChooser*>(QApplication::activeModalWidget()); }

  bool pressInTheChooser(QKeySequence key, const std::function<void()>& open,
                         const std::function<QDialog*()>& shown = fileChooser) {
    bool pressed = false, ignored = false;
    int looksSincePressed = 0;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
      QDialog* chooser = shown();
      if (!chooser || !chooser->isVisible() || !chooser->isActiveWindow()) return;
      if (!pressed) {
        pressed = true;
        QTest::keySequence(chooser, key);
      } else if (++looksSincePressed > 500) {
        ignored = true;  // the key did nothing: closed here, so that the test fails rather than waits
        chooser->reject();
      }
    });
    look.start();
    open();
    const bool gone = waitFor([&] { return shown() == nullptr; });
    look.stop();
    return pressed && gone && !ignored;
  }

  ui::SettingsWindow* window_ = nullptr;
  BackupPane* pane_ = nullptr;
};

TEST_F(BackupChooserKeysTest, CtrlWClosesTheChooserAndCtrlQQuits) {
  const QKeySequence close(Qt::CTRL | Qt::Key_W), quit(Qt::CTRL | Qt::Key_Q);
  bool exportEnded = false;
  QObject::connect(pane_, &BackupPane::operationFinished, [&] { exportEnded = true; });
  EXPECT_TRUE(pressInTheChooser(close, [&] { pane_->exportButton()->click(); })) << "the export's chooser";
  ASSERT_TRUE(waitFor([&] { return exportEnded; }));
  EXPECT_TRUE(pane_->status().isEmpty()) << pane_->status().toStdString();
  EXPECT_TRUE(waitFor([&] { return pane_->importButton()->isEnabled(); }));

  EXPECT_TRUE(pressInTheChooser(close, [&] { pane_->importButton()->click(); })) << "the import's chooser";
  EXPECT_TRUE(window_->isVisible()) << "Ctrl+W closed the chooser only";
  EXPECT_TRUE(pane_->importButton()->isEnabled()) << "nothing was imported";

  QSignalSpy finished(delegate_.get(), &AppDelegate::finished);
  EXPECT_TRUE(pressInTheChooser(quit, [&] { pane_->importButton()->click(); }));
  ASSERT_TRUE(waitFor([&] { return finished.count() == 1; })) << "Ctrl+Q in the chooser quits";
  delegate_.reset();
}

TEST_F(BackupChooserKeysTest, CtrlWClosesTheCategoryChooserAndCtrlQQuits) {
  // The pane's own chooser of categories, as the user meets it.
  pane_->setChooseCategories([](BackupChooser& chooser) -> std::optional<BackupPane::Choice> {
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    return BackupPane::Choice{chooser.selections(), chooser.replaceHistory()};
  });
  const QKeySequence close(Qt::CTRL | Qt::Key_W), quit(Qt::CTRL | Qt::Key_Q);
  EXPECT_TRUE(pressInTheChooser(close, [&] { pane_->exportButton()->click(); }, categoryChooser)) << "Export snapshot";
  EXPECT_TRUE(waitFor([&] { return pane_->exportButton()->isEnabled() && pane_->importButton()->isEnabled(); }));
  EXPECT_TRUE(pane_->status().isEmpty()) << pane_->status().toStdString();
  EXPECT_TRUE(window_->isVisible()) << "Ctrl+W closed the chooser only";

  QSignalSpy finished(delegate_.get(), &AppDelegate::finished);
  EXPECT_TRUE(pressInTheChooser(quit, [&] { pane_->exportButton()->click(); }, categoryChooser)) << "Export snapshot";
  ASSERT_TRUE(waitFor([&] { return finished.count() == 1; })) << "Ctrl+Q in the chooser quits";
  delegate_.reset();
}

}  // namespace
}  // namespace tarnwick::app
