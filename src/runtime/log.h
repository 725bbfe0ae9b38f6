// Logging facade: messages with a level, a subsystem and a category, one line each on stderr.
//
//   static const Logger log("org.tarnwick.reader", "lookup");
//   log.info("found {} entries for '{}'", count, word);
//
// A line reads "<level> [<subsystem>:<category>] <message>". Messages below the minimum level
// (default info) are discarded before formatting. Tests may replace the sink. Thread-safe: lines
// from different threads never interleave.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick::runtime {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view logLevelName(LogLevel level);

struct LogRecord {
  LogLevel level;
  std::string_view subsystem;
  std::string_view category;
  std::string_view message;
};

using LogSink = std::function<void(const LogRecord&)>;

// An empty sink restores the default (stderr). Returns the previous sink.
LogSink setLogSink(LogSink sink);
void setMinimumLogLevel(LogLevel level);
bool isLogLevelEnabled(LogLevel level);

class Logger {
 public:
  Logger(std::string subsystem, std::string category)
      : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

  void write(LogLevel level, std::string_view message) const;

  template <class... Args>
  void log(LogLevel level, fmt::format_string<Args...> format, Args&&... args) const {
    if (isLogLevelEnabled(level)) write(level, fmt::format(format, std::forward<Args>(args)...));
  }
  template <class... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::debug, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::info, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void notice(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::notice, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::error, format, std::forward<Args>(args)...);
  }
  template <class... Args>
  void fault(fmt::format_string<Args...> format, Args&&... args) const {
    log(LogLevel::fault, format, std::forward<Args>(args)...);
  }

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

 private:
  std::string subsystem_;
  std::string category_;
};

}  // namespace tarnwick::runtime
