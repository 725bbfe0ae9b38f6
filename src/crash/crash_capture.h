// Crash capture of our own: a signal handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack (so a stack overflow is caught too), and std::terminate — a C++ exception
// escaping a thread — turned into SIGABRT.
//
// installCrashCapture(rawFolder), once, early in main: makes the folder (0700), opens this run's
// record file "<pid>-<random>.crash" (0600, created empty, held with an exclusive flock so the
// next start never takes a live run's file), records the executable images now loaded (load
// address, size, GNU build id; never a path) in a table kept in memory, warms up the unwinder and
// installs the handlers. The handler does only async-signal-safe work: it fills a static
// RawCrashRecord (signal, code, fault address, registers, return addresses, the image table),
// writes it with one write() to the file opened in advance, restores the default action and raises
// the signal again, so the exit status is the signal's and a core dump is still made. A second
// fault inside the handler, or on another thread at the same time, goes straight to the default
// action. No allocation, lock, string, JSON or Qt inside the handler.
//
// refreshLoadedImages(): re-reads the image table (after libraries were loaded, e.g. plugins); the
// handler sees either the old table or the new one, never a half-written one. UI thread.
// finishCrashCapture(): at a clean end of the program — the empty record file is deleted and the
// handlers removed.
//
// The alternate stack set here is the installing thread's. Every thread Tarnwick starts (the task
// pools' workers, a ThreadExecutor's thread, a job on Qt's thread pool) holds one of its own
// while it runs (runtime/signal_stack.h), so a stack overflow there leaves a record too. Threads
// that libraries start for themselves have none: an overflow there ends the process unrecorded.
#pragma once

#include <filesystem>

namespace tarnwick::crash {

// False (and nothing installed) when the folder or the file cannot be made.
bool installCrashCapture(const std::filesystem::path& rawFolder);
void refreshLoadedImages();
void finishCrashCapture();
bool crashCaptureInstalled();

}  // namespace tarnwick::crash
