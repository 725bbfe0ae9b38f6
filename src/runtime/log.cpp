/*
 * Passes messages at or above the minimum level to one process-wide sink, or to stderr when none
 * is set. The level is an atomic, read without locking. The sink is swapped and called under one
 * mutex.
 */
#include "runtime/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace tarnwick::runtime {

namespace {

std::mutex& sinkMutex() {
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

LogSink& currentSink() {
  static LogSink& sink = *new LogSink;
  return sink;
}

std::atomic<int>& minimumLevel() {
  // Enumerators count up from debug = 0, so the default info = 1 drops only debug.
  static std::atomic<int> level{static_cast<int>(LogLevel::info)};
  return level;
}

}  // namespace

std::string_view logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
  }
  return "?";
}

LogSink setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  return std::exchange(currentSink(), std::move(sink));
}

void setMinimumLogLevel(LogLevel level) { minimumLevel().store(static_cast<int>(level)); }

bool isLogLevelEnabled(LogLevel level) { return static_cast<int>(level) >= minimumLevel().load(); }

void Logger::write(LogLevel level, std::string_view message) const {
  // Checked here too because write() is public and can be called without going through log().
  if (!isLogLevelEnabled(level)) return;
  LogRecord record{level, subsystem_, category_, message};
  std::lock_guard lock(sinkMutex());  // also keeps lines from different threads apart
  if (currentSink()) {
    // Runs with the mutex held, so a sink must not call setLogSink or log an enabled message.
    currentSink()(record);
    return;
  }
  std::string line = fmt::format("{} [{}:{}] {}\n", logLevelName(level), subsystem_, category_, message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tarnwick::runtime
