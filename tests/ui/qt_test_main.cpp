// The main of every Qt test executable: temporary XDG folders (settings, data, caches, state and
// the runtime folder of the single-instance socket), then the QApplication, then the cases.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/task_pool.h"
#include "temp_dir.h"
#include "ui/web_module.h"
#include "ui/web_processes.h"
#include "ui/web_rendering.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases (at build time, without a display) needs no application.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return RUN_ALL_TESTS();
  }
  tarnwick::testing::TempDir home;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const std::filesystem::path folder = home / name;
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    ::setenv(name, folder.c_str(), 1);
  }
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  tarnwick::ui::chooseWebRendering();  // as the program draws
  tarnwick::ui::chooseWebProcesses();  // and runs its web engine
  QApplication application(argc, argv);
  // The web views are linked in: their factories are given, no module is loaded. After the
  // application object, as the program loads the module.
  tarnwick::ui::WebModule::provide(*tarnwick_web_module());
  const int status = RUN_ALL_TESTS();
  // No thread of the shared task pool (a ZIM read-ahead a case left running) outlives main.
  tarnwick::runtime::TaskPool::shared().stop();
  return status;
}
