#include "app/application.h"

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "app/app_delegate.h"
#include "app/app_log.h"
#include "app/crash_setup.h"
#include "app/guarded_application.h"
#include "app/quit_signals.h"
#include "app/reader_window.h"
#include "app/single_instance.h"
#include "base/resolved_folder.h"
#include "library/product_folder.h"
#include "shell/host_l10n.h"
#include "shell/storage_context.h"
#include "ui/foreign_text.h"
#include "ui/web_processes.h"
#include "ui/web_rendering.h"

namespace tarnwick::app {

bool disableWebSandboxForRoot() {
  if (::geteuid() != 0) return false;
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  lifecycleLog().notice("running as root: the web engine's sandbox is off (QTWEBENGINE_DISABLE_SANDBOX=1)");
  return true;
}

namespace {

// The folder whose lock says a process has this start's library open.
std::filesystem::path libraryFolder(const AppOptions& options) {
  if (auto folder = shell::storeFolder(shell::BuildIdentity::current(), options.dataFolder, shell::Environment::process())) {
    return *folder;
  }
  try {
    return library::ProductFolder::ensureDefault();
  } catch (const std::exception& error) {
    lifecycleLog().error("no library folder: {}", error.what());
    return {};
  }
}

// A start from a desktop launcher (startup notification or GIO's launch marks, no terminal to
// read its error): what it has to say is shown in a dialog too. Read before the application
// object, which takes the startup notification's variables out of the environment.
bool launchedFromDesktop() {
  if (::isatty(STDERR_FILENO) == 1) return false;
  for (const char* mark : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN", "GIO_LAUNCHED_DESKTOP_FILE"}) {
    if (!qEnvironmentVariableIsEmpty(mark)) return true;
  }
  return false;
}

void showStartRefusal(const SingleInstance& instance, const std::filesystem::path& library) {
  const std::string text =
      instance.wordWaits()
          ? shell::HostL10n::render("The open window did not answer. Your word was handed over and shows when the "
                                    "window responds again.")
          : shell::HostL10n::render("Another process has the library in %@ open. Try again when it has closed.",
                                    {ui::visibleForeignText(library.string())});
  lifecycleLog().notice("the start's refusal is shown in a dialog");
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnwick"), QString::fromStdString(text), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

int run(int argc, char** argv) {
  disableWebSandboxForRoot();
  // The web engine itself is loaded with the first web view (ui/web_module.h); these settle
  // before the application object what the toolkit and the engine's processes read at their start.
  ui::chooseWebRendering();
  ui::chooseWebProcesses();
  const bool fromLauncher = launchedFromDesktop();  // before the toolkit takes the launch marks
  GuardedApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tarnwick"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
  QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
  QApplication::setQuitOnLastWindowClosed(false);  // the delegate decides (status item or quit)
  // From here on SIGTERM and SIGINT wait in the pipe until the event loop hands them to the quit
  // road (a signal during start-up quits as soon as the loop runs).
  QuitSignals quitSignals;

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Tarnwick, a dictionary reader"));
  parser.addHelpOption();
  const QCommandLineOption data(QStringList{QStringLiteral("data")},
                                QStringLiteral("Keep the library, indexes and settings under DIR."), QStringLiteral("DIR"));
  parser.addOption(data);
  const QCommandLineOption language(QStringList{QStringLiteral("language")},
                                    QStringLiteral("Use the interface language CODE (en, de, fa, zh-Hans …) and keep it."),
                                    QStringLiteral("CODE"));
  parser.addOption(language);
  // Test builds only, and only with TARNWICK_TEST_HOOKS=1: crash on purpose (app/crash_setup.h).
  QCommandLineOption crashOption(QStringList{QStringLiteral("crash-for-test")}, QString(), QStringLiteral("KIND"));
  crashOption.setFlags(QCommandLineOption::HiddenFromHelp);
  if (testHooksEnabled()) parser.addOption(crashOption);
  // Test builds only, likewise: hold the UI thread for good once the window is up, as a long
  // piece of work on it would (the quit watchdog's case).
  QCommandLineOption busyOption(QStringList{QStringLiteral("busy-for-test")});
  busyOption.setFlags(QCommandLineOption::HiddenFromHelp);
  if (testHooksEnabled()) parser.addOption(busyOption);
  parser.addPositionalArgument(QStringLiteral("WORD"), QStringLiteral("The word to look up."), QStringLiteral("[WORD]"));
  parser.process(application);
  const QString word = parser.positionalArguments().join(QLatin1Char(' '));

  AppOptions options;
  if (parser.isSet(language)) options.language = parser.value(language).toStdString();
  if (parser.isSet(data)) {
    // The folder the file system means ("link/../folder" is the folder beside the link's
    // target, not ./folder), resolved once: the window, its socket and the stores all use it.
    const std::filesystem::path dataFolder = base::resolvedFolder(parser.value(data).toStdString());
    std::error_code error;
    std::filesystem::create_directories(dataFolder, error);
    if (error) {
      std::cerr << "tarnwick: cannot make the data folder " << dataFolder.string() << ": " << error.message()
                << '\n';
      return 1;
    }
    options.dataFolder = dataFolder;
  }

  // One window per user and profile: the socket is named after the data folder this start would
  // use, so a start under another HOME (or XDG_DATA_HOME) is a window of its own.
  const auto profile = shell::profileFolder(shell::BuildIdentity::current(), options.dataFolder,
                                            shell::Environment::process());
  // The socket is named after the folder's identity (shell::instanceKey), which a folder has only
  // once it exists: the reader makes it anyway, so it is made before the first start names it.
  if (profile) {
    std::error_code error;
    std::filesystem::create_directories(*profile, error);
  }
  SingleInstance instance(profile ? QString::fromStdString(profile->string()) : QString());
  instance.setLibraryFolder(libraryFolder(options));
  switch (instance.claim(word)) {
    case SingleInstance::Role::handedOver:
      lifecycleLog().notice("the window already open for {} takes this start",
                            profile ? profile->string() : std::string("this user"));
      return 0;
    case SingleInstance::Role::busy:
      // A window here would only say that its library is in use.
      std::cerr << "tarnwick: " << instance.problem() << (instance.wordWaits() ? "\n" : "; try again later\n");
      if (fromLauncher) showStartRefusal(instance, libraryFolder(options));
      return instance.wordWaits() ? 0 : 1;
    case SingleInstance::Role::failed: lifecycleLog().error("running without the single-instance socket"); break;
    case SingleInstance::Role::first: break;
  }

  int status = 0;
  {
    AppDelegate delegate(std::move(options));
    QObject::connect(&quitSignals, &QuitSignals::requested, &delegate, [&delegate](int number) {
      lifecycleLog().info("signal {}: quitting", number);
      delegate.quit();
    });
    QObject::connect(&instance, &SingleInstance::activated, &delegate, &AppDelegate::activate);
    QObject::connect(&delegate, &AppDelegate::finished, &application, &QApplication::exit, Qt::QueuedConnection);
    delegate.didFinishLaunching();
    delegate.activate(word);
    QTimer::singleShot(0, [] {
      lifecycleLog().info("started: the event loop runs");
      QuitSignals::loopRuns();
    });
    if (testHooksEnabled() && parser.isSet(crashOption)) {
      QTimer::singleShot(0, [kind = parser.value(crashOption).toStdString()] { crashForTest(kind); });
    }
    if (testHooksEnabled() && parser.isSet(busyOption)) {
      QTimer::singleShot(0, [] {
        lifecycleLog().info("busy for the test");
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      });
    }
    status = application.exec();
  }  // the reader is released and the task pool joined here
  return status;
}

}  // namespace tarnwick::app
