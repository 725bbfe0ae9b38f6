// The program's entry: `tarnwick [--data DIR] [--language CODE] [WORD]`.
//
//  1. Running as root (CI, containers) turns the web engine's sandbox off (it refuses to start as
//     root otherwise) and says so in the log; as a normal user nothing changes.
//  2. One instance per user and data folder: a later start hands its word to the running one,
//     which raises its window and looks the word up, and exits with status 0.
//  3. The first start builds the application delegate, shows the reader window, looks WORD up,
//     and runs until Quit, SIGTERM or SIGINT (or the window's close where there is no tray); it
//     exits with status 0 once the reader has stopped.
#pragma once

namespace tarnwick::app {

int run(int argc, char** argv);

// Sets QTWEBENGINE_DISABLE_SANDBOX=1 when the effective user is root (logged); true when it did.
bool disableWebSandboxForRoot();

}  // namespace tarnwick::app
