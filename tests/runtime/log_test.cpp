/*
 * Checks that a logger passes its subsystem, category, level and formatted text to the installed
 * sink, and that messages below the minimum level do not get there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/log.h"

namespace tarnwick::runtime {
namespace {

TEST(Logger, FormatsWithSubsystemCategoryAndLevelAboveTheMinimum) {
  std::vector<std::string> lines;
  LogSink previous = setLogSink([&](const LogRecord& record) {
    lines.push_back(std::string(logLevelName(record.level)) + " " + std::string(record.subsystem) + "/" +
                    std::string(record.category) + ": " + std::string(record.message));
  });
  setMinimumLogLevel(LogLevel::notice);
  Logger log("org.tarnwick.reader", "lookup");
  log.info("hidden {}", 1);
  log.notice("found {} entries for '{}'", 3, "house");
  log.fault("index {} damaged", "wn");
  setMinimumLogLevel(LogLevel::info);
  // The sink refers to the local lines, so it is taken out before the test returns.
  setLogSink(previous);

  EXPECT_EQ(lines, (std::vector<std::string>{"notice org.tarnwick.reader/lookup: found 3 entries for 'house'",
                                             "fault org.tarnwick.reader/lookup: index wn damaged"}));
}

}  // namespace
}  // namespace tarnwick::runtime
