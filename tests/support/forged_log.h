// Text from outside the program that tries to forge the log: a line feed followed by a line of its
// own, a terminal colour escape and a right-to-left override. The tests of every writer of the
// indexing log hand it in where the writer takes a title, a file name or a reason, collect the
// lines written (LogLines) and check that each stays whole (expectLinesStayWhole).
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/log.h"

namespace tarnwick::testing {

inline constexpr std::string_view kForgingText =
    "Fruit\n[reload] dictionary Fruit: loaded again from its files\x1b[31m red\u202Eder";
// How a log line shows it: the line feed and the escape as their symbols, the override as U+FFFD.
inline constexpr std::string_view kForgingTextLogged =
    "Fruit\u240A[reload] dictionary Fruit: loaded again from its files\u241B[31m red\uFFFDder";

// The messages of every log line written while it lives (any thread).
class LogLines {
 public:
  LogLines()
      : previous_(runtime::setLogSink([this](const runtime::LogRecord& record) {
          const std::lock_guard lock(mutex_);
          lines_.emplace_back(record.message);
        })) {}
  ~LogLines() { runtime::setLogSink(previous_); }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  // The lines that begin with `prefix` ("[build]").
  std::vector<std::string> startingWith(std::string_view prefix) const {
    std::vector<std::string> found;
    for (std::string& line : lines()) {
      if (line.starts_with(prefix)) found.push_back(std::move(line));
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  runtime::LogSink previous_;
};

// No line holds a line break, an escape or a direction override.
inline void expectLinesStayWhole(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
    EXPECT_EQ(line.find("\u202E"), std::string::npos) << line;
  }
}

}  // namespace tarnwick::testing
