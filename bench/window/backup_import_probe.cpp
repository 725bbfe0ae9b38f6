// The window's own memory over a backup import, in the application's process under Xvfb:
// Edit › Preferences…, the Backup pane, Import… of FILE with the chooser's default categories
// (the two dialogs answered in code, the rest as the program runs). Prints VmRSS before, the peak
// during (VmHWM, reset before the click), after the import settles (no change for 2 s), after the
// Library pane is shown with the imported groups, and after a malloc_trim(0) of our own (what the
// heap held free without giving it back). Usage: backup_import_probe DATA_DIR FILE
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "app/app_delegate.h"
#include "probe_wait.h"
#include "app/reader_window.h"
#include "app/auxiliary_windows.h"
#include "manager/dictionary_manager.h"
#include "session/reader_facade.h"
#include "session/reader_session.h"
#include "ui/settings/backup_pane.h"
#include "ui/settings/settings_window.h"
#include "ui/web_module.h"
#include "ui/web_processes.h"
#include "ui/web_rendering.h"

using namespace tarnwick;

namespace {

using bench::waitFor;

// A /proc/self/status figure in MB.
double statusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return static_cast<double>(std::stol(line.substr(std::string(field).size()))) / 1024.0;
  }
  return 0;
}

// Runs the loop until the resident size has not moved by more than 1 MB for 2 s (at most 120 s).
double settled() {
  double last = statusMb("VmRSS:");
  QElapsedTimer still, total;
  still.start();
  total.start();
  while (still.elapsed() < 2000 && total.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double now = statusMb("VmRSS:");
    if (now > last + 1 || now < last - 1) {
      last = now;
      still.restart();
    }
  }
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  ui::chooseWebRendering();
  ui::chooseWebProcesses();
  QApplication application(argc, argv);
  ui::WebModule::provide(*tarnwick_web_module());
  if (argc < 3) {
    std::fprintf(stderr, "usage: backup_import_probe DATA_DIR FILE\n");
    return 2;
  }
  const QString file = QString::fromUtf8(argv[2]);
  app::AppOptions options;
  options.dataFolder = argv[1];
  options.trayAvailable = [] { return false; };
  options.watchPortal = false;
  app::AppDelegate delegate(std::move(options));
  delegate.didFinishLaunching();
  delegate.activate(QString());
  if (!waitFor([&] { return delegate.reader().lifecycle().isActive(); }, 120000)) {
    std::fprintf(stderr, "the reader did not come up\n");
    return 1;
  }
  delegate.readerWindow().preferencesAction()->trigger();
  auto* window = qobject_cast<ui::SettingsWindow*>(delegate.windows().window("settings"));
  if (!window || !QTest::qWaitForWindowExposed(window)) {
    std::fprintf(stderr, "no settings window\n");
    return 1;
  }
  window->showPane(ui::SettingsPaneKey::backup);
  auto* pane = window->backupPane();
  if (!waitFor([&] { return pane->importButton()->isEnabled(); }, 120000)) {
    std::fprintf(stderr, "the Backup pane is not ready\n");
    return 1;
  }
  pane->setChooseFile([file](bool, const QString&) { return file; });
  pane->setChooseCategories([](ui::settings_panes::BackupChooser& chooser) {
    return std::optional<ui::settings_panes::BackupPane::Choice>(
        ui::settings_panes::BackupPane::Choice{chooser.selections(), false});
  });
  const double before = settled();
  std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM from here
  bool finished = false;
  QObject::connect(pane, &ui::settings_panes::BackupPane::operationFinished, [&] { finished = true; });
  QElapsedTimer clock;
  clock.start();
  pane->importButton()->click();
  if (!waitFor([&] { return finished; }, 600000)) {
    std::fprintf(stderr, "the import did not finish\n");
    return 1;
  }
  const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  const std::string status = pane->status().toStdString();
  const double after = settled();
  const double peak = statusMb("VmHWM:");
  window->showPane(ui::SettingsPaneKey::library);
  const double library = settled();
  ::malloc_trim(0);
  const double trimmed = settled();
  std::printf("status: %s; groups in the library: %zu\n", status.c_str(),
              delegate.reader().lifecycle().currentSession()->manager()->groups().size());
  std::printf("VmRSS before %.0f MB, peak during %.0f MB, after it settles %.0f MB, with the Library pane shown "
              "%.0f MB, after malloc_trim(0) %.0f MB; import %.1f s\n",
              before, peak, after, library, trimmed, seconds);
  delegate.quit();
  waitFor([] { return false; }, 200);
  return 0;
}
