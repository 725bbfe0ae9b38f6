// Importing backups in the Backup pane as a hostile user would, over the real application (a
// --data folder holding Debian's WordNet DSL): files over an import limit and files of the wrong
// types are refused with a clear status and change nothing; a backup at the limits applies while
// the window goes on serving events. Screenshots of the refused import, light, dark and right to
// left, go to <build>/screenshots.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "app/appearance.h"
#include "backup/import_limits.h"
#include "lookup/lookup_view_model.h"
#include "nlohmann/json.hpp"
#include "qt_test_support.h"
#include "session/reader_composition.h"
#include "shell/host_language.h"
#include "settings_app_fixture.h"
#include "ui/settings/backup_pane.h"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using testing::saveScreenshot;
using testing::waitFor;
using ui::settings_panes::BackupChooser;
using ui::settings_panes::BackupPane;

// A backup of `groups` groups (the first with `members` member paths, each `member`) and `history`
// look-ups; `version` is written as "schemaVersion".
std::string backupFile(std::size_t groups, std::size_t members, std::size_t history,
                       const std::string& member, nlohmann::json version = 1) {
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < groups; ++i) {
    list.push_back({{"memberPaths", std::vector<std::string>(i == 0 ? members : 1, member)},
                    {"name", "Group " + std::to_string(i)}});
  }
  nlohmann::json section = {{"configuration", {{"groups", std::move(list)}}}};
  if (history > 0) {
    nlohmann::json entries = nlohmann::json::array();
    for (std::size_t i = 0; i < history; ++i)
      entries.push_back({{"createdAt", "2025-03-01T09:30:00Z"}, {"query", "q" + std::to_string(i)}});
    section["history"] = std::move(entries);
  }
  return nlohmann::json{{"generator", "Tarnwick"},
                        {"modules", {{"dictionaryReader", std::move(section)}}},
                        {"schemaVersion", std::move(version)}}
      .dump(2);
}

class BackupImportWindowTest : public SettingsAppTest {
 protected:
  void SetUp() override {
    SettingsAppTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    window_ = &openSettings();
    window_->showPane(ui::SettingsPaneKey::backup);
    pane_ = window_->backupPane();
    ASSERT_TRUE(waitFor([&] { return pane_->importButton()->isEnabled(); })) << "the reader is active and restored";
  }

  std::size_t groupCount() {
    return delegate_->reader().lifecycle().currentSession()->manager()->groups().size();
  }
  std::size_t vmHistorySize() {
    return session::lookupViewModelOf(delegate_->reader().lifecycle().currentSession())
        ->history()
        .log()
        .size();
  }
  // Imports `text` with every offered category chosen; `chosen` runs once the chooser is
  // confirmed, before the import is applied.
  std::string import(const std::string& text, std::function<void()> chosen = {}) {
    const fs::path file = dir_ / ("backup-" + std::to_string(++files_) + ".json");
    std::ofstream(file) << text;
    pane_->setChooseFile([file](bool, const QString&) { return QString::fromStdString(file.string()); });
    pane_->setChooseCategories([chosen](BackupChooser& chooser) -> std::optional<BackupPane::Choice> {
      auto selections = chooser.selections();
      selections["dictionaryReader"].insert("history");
      if (chosen) chosen();
      return BackupPane::Choice{selections, false};
    });
    bool finished = false;
    auto connection = QObject::connect(pane_, &BackupPane::operationFinished, [&] { finished = true; });
    pane_->importButton()->click();
    EXPECT_TRUE(waitFor([&] { return finished; }));
    QObject::disconnect(connection);
    EXPECT_TRUE(waitFor([&] { return pane_->importButton()->isEnabled(); }))
        << "enabled again after the import";
    return pane_->status().toStdString();
  }

  ui::SettingsWindow* window_ = nullptr;
  BackupPane* pane_ = nullptr;
  int files_ = 0;
};

TEST_F(BackupImportWindowTest, BackupsOverALimitOrOfTheWrongTypesAreRefusedAndChangeNothing) {
  const std::string member = dsl_.string();
  const std::string overGroups =
      "This backup holds 10000 groups, more than the 1000 an import can add. Nothing was imported.";
  struct Case {
    std::string file;
    std::string status;
  };
  const Case cases[] = {
      {backupFile(10'000, 1, 0, member), overGroups},
      {backupFile(1, backup::kMaxGroupMembers + 1, 0, member),
       "A group in this backup holds 10001 members, more than the 10000 an import can add. Nothing was imported."},
      {backupFile(1, 1, backup::kMaxImportedHistory + 1, member),
       "This backup holds 100001 history entries, more than the 100000 an import can add. Nothing was imported."},
      {backupFile(1, 1, 0, member, "2"), "Couldn't read snapshot: The file is not a backup this app can read."},
      {backupFile(1, 1, 0, member, 1.0), "Couldn't read snapshot: The file is not a backup this app can read."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import(c.file), c.status);
    EXPECT_EQ(groupCount(), 0u);
  }
  EXPECT_EQ(vmHistorySize(), 0u);

  // The refused 10,000-group backup as the user sees it.
  EXPECT_EQ(import(backupFile(10'000, 1, 0, member)), overGroups);
  saveScreenshot(*window_, "backup-over-limit-light");
  delegate_->appearance().select(HostTheme::dark);
  ASSERT_TRUE(waitFor([&] { return window_->palette().color(QPalette::Window).lightness() < 128; }));
  saveScreenshot(*window_, "backup-over-limit-dark");
  delegate_->language().select(shell::HostLanguage::hebrew);
  ASSERT_TRUE(waitFor([&] { return window_->layoutDirection() == Qt::RightToLeft; }));
  EXPECT_EQ(import(backupFile(10'000, 1, 0, member)),
            "גיבוי זה מכיל 10000 קבוצות, יותר מ־1000 שייבוא יכול להוסיף. לא יובא דבר.");
  saveScreenshot(*window_, "backup-over-limit-rtl");
  EXPECT_EQ(groupCount(), 0u);
}

TEST_F(BackupImportWindowTest, ABackupAtTheLimitsAppliesWhileTheWindowServesEvents) {
  const std::string file = backupFile(backup::kMaxImportedGroups, 1, 2'000, dsl_.string());
  bool timerFired = false, finishedAtTimer = false, workingShown = false;
  bool finished = false;
  auto connection = QObject::connect(pane_, &BackupPane::operationFinished, [&] { finished = true; });
  const std::string status = import(file, [&] {
    // Posted as the chooser closes: it fires at the event loop's next turn, while the import runs.
    QTimer::singleShot(0, [&] {
      timerFired = true;
      finishedAtTimer = finished;
      workingShown = pane_->findChild<QWidget*>("backup.working")->isVisible();
    });
  });
  QObject::disconnect(connection);
  ASSERT_TRUE(waitFor([&] { return timerFired; }));
  EXPECT_EQ(status, "Imported: 1000 groups, history (2000 imported).");
  EXPECT_FALSE(finishedAtTimer) << "the window served an event while the import ran";
  EXPECT_TRUE(workingShown) << "\"Importing…\" shows while it runs";
  EXPECT_FALSE(pane_->findChild<QWidget*>("backup.working")->isVisible());
  EXPECT_EQ(groupCount(), backup::kMaxImportedGroups);
  EXPECT_EQ(vmHistorySize(), 2'000u);
}

}  // namespace
}  // namespace tarnwick::app
