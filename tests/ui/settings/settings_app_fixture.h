// The settings window's tests run the real application over a --data folder holding Debian's
// WordNet DSL (added with dictprobe, as a user's library would hold it); skipped when
// goldendict-wordnet is not installed.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/auxiliary_windows.h"
#include "app_launch.h"
#include "qt_test_support.h"
#include "run_tool.h"
#include "temp_dir.h"
#include "ui/settings/settings_window.h"
#include "installed.h"

namespace tarnwick::app {

// Finds an installed dictionary, adds it to a data folder inside the test's temporary one with a
// command-line tool, then starts the application over that data. Derived tests share the running
// application through delegate_, which openSettings() dereferences, so SetUp() has to succeed
// first.
inline std::optional<std::filesystem::path> wordnetDsl() {
  std::error_code error;
  // With the error code, a folder that can't be opened gives an empty range instead of throwing,
  // so the result is nullopt.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/goldendict-wordnet", error)) {
    if (entry.path().string().ends_with(".dsl.dz")) return entry.path();
  }
  return std::nullopt;
}

class SettingsAppTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from this function only, so an overriding SetUp() must check
  // HasFatalFailure() before using delegate_.
  void SetUp() override {
    const auto dsl = wordnetDsl();
    if (!dsl) TARNWICK_SKIP_OUTSIDE_CI("goldendict-wordnet is not installed");
    dsl_ = *dsl;
    data_ = dir_ / "data";
    const auto added =
        tarnwick::testing::runTool({DICTPROBE_BINARY, "library", "--data", data_.string(), "add", dsl->string()});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    delegate_ = startApp(data_, false);
    ui::ReaderRootView* view = nullptr;
    ASSERT_TRUE(waitForRootView(*delegate_, view));
  }
  void TearDown() override {
    // Null when SetUp() stopped early or the test has already reset it.
    if (!delegate_) return;
    bool done = false;
    // Connected before quit(), so a signal emitted during that call still counts.
    QObject::connect(delegate_.get(), &AppDelegate::finished, [&] { done = true; });
    delegate_->quit();
    tarnwick::testing::waitFor([&] { return done; });
  }

  ui::SettingsWindow& openSettings() {
    ui::SettingsWindow* window = openSettingsWindow(*delegate_);
    EXPECT_NE(window, nullptr);
    return *window;
  }

  // Declared before delegate_, so it is destroyed after the application.
  tarnwick::testing::TempDir dir_;
  std::filesystem::path data_;
  std::filesystem::path dsl_;
  std::unique_ptr<AppDelegate> delegate_;
};

}  // namespace tarnwick::app
