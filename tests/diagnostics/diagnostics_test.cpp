// The diagnostics log's lines and cap, its one start and its reset; the report's text, format 1
// with this machine's system line.
#include <gtest/gtest.h>

#include "diagnostics/diagnostic_report.h"
#include "diagnostics/diagnostics_log.h"
#include "runtime/manual_executor.h"

namespace tarnwick::diagnostics {
namespace {

using namespace reader;
using library::DictionaryOperationEvent;
using Stage = DictionaryOperationEvent::Stage;

// Pins the exact wording of each line, with no log or executor involved. Labels differ by type:
// the index type prints as "Full text", the search mode as "fullText".
TEST(DiagnosticsLog, EveryEventBecomesItsLine) {
  const std::vector<std::pair<ReaderDiagnosticEvent, std::string>> table = {
      {diagnostic::Lifecycle{DiagnosticPhase::stopping}, "Reader lifecycle: stopping"},
      {diagnostic::Operation{DictionaryOperationEvent::loading(Stage::failed)}, "Dictionary loading: failed"},
      {diagnostic::Operation{DictionaryOperationEvent::indexing(library::IndexType::fullText, Stage::cancelled)},
       "Indexing Full text: cancelled"},
      {diagnostic::AudioFailed{AudioFailure::outputUnavailable}, "Audio failed: outputUnavailable"},
      {diagnostic::Activity{activity::SearchCompleted{SearchMode::headword, true}}, "Search completed: headword, results"},
      {diagnostic::Activity{activity::SearchCompleted{SearchMode::fullText, false}}, "Search completed: fullText, no results"},
      {diagnostic::Activity{activity::ArticleViewed{dict::DictionaryFormat::mdict}}, "Article displayed: mdict"},
      {diagnostic::Activity{activity::StartupFailed{StartupFailure::dictionaryRegistry}},
       "Reader startup failed: dictionaryRegistry"},
      {diagnostic::Activity{activity::StartupReady{}}, "Reader ready"},
      {diagnostic::DamagedStoreSetAside{RecoverableStore::historyStore}, "Damaged store set aside: historyStore"},
  };
  for (const auto& [event, line] : table) EXPECT_EQ(HostDiagnostics::line(event), line);
}

// Follows one log through its whole life: start, a refused second start, overflow and reset. The
// steps build on each other, so their order matters.
TEST(DiagnosticsLog, StartsOnceKeepsTheNewestHundredAndResets) {
  runtime::ManualExecutor ui;
  HostDiagnostics log(ui);
  EXPECT_TRUE(log.entries().empty());
  runtime::Channel<ReaderDiagnosticEvent> events(runtime::BufferingPolicy::bufferingNewest(32));
  log.start(events);
  // The opening entry is written by start() itself, before the executor has run anything.
  EXPECT_EQ(log.entries(), std::vector<std::string>{"Diagnostic session started"});

  runtime::Channel<ReaderDiagnosticEvent> second;
  // Sent before the start, so the channel already holds something to read; if the log took it up,
  // a second entry would appear below.
  second.send(diagnostic::Lifecycle{DiagnosticPhase::failed});
  log.start(second);
  ui.runUntilIdle();
  EXPECT_EQ(log.entries().size(), 1u) << "a second start adds nothing and reads nothing";

  for (int i = 1; i <= 150; ++i) {
    events.send(diagnostic::Activity{activity::SearchCompleted{SearchMode::headword, i % 2 == 0}});
    // The channel buffers only the newest 32 events. Draining after every 10 keeps it from
    // overflowing, so the cap tested here is the log's own and not the channel's.
    if (i % 10 == 0) ui.runUntilIdle();
  }
  ui.runUntilIdle();
  const auto entries = log.entries();
  // The start line and 150 events make 151 entries, of which the newest 100 stay: events 51 to
  // 150. Odd numbers were sent without results and even ones with, hence the two different lines
  // at the ends.
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front(), "Search completed: headword, no results") << "the 51st event";
  EXPECT_EQ(entries.back(), "Search completed: headword, results") << "the 150th";
  // The opening entry has no special standing: it is pushed out like any other old one.
  EXPECT_EQ(std::find(entries.begin(), entries.end(), "Diagnostic session started"), entries.end());

  log.reset();
  EXPECT_TRUE(log.entries().empty());
  EXPECT_FALSE(log.isObserving());
  // Resetting also ends the subscription, which the sender sees as a false return.
  EXPECT_FALSE(events.send(diagnostic::Lifecycle{DiagnosticPhase::active})) << "the stream was cancelled";
  // Runs whatever may still be queued, to show that nothing late lands in the cleared log.
  ui.runUntilIdle();
  EXPECT_TRUE(log.entries().empty());
}

// Builds a report from fixed build and system values, so the expected text doesn't depend on the
// machine. The log is never started and lives only for this call; the caller's events replace
// whatever the snapshot took from it.
HostDiagnosticReport report(std::vector<std::string> events) {
  shell::BuildIdentity identity;
  identity.displayName = "Tarnwick";
  identity.version = "0.0.1";
  identity.buildNumber = "2";
  runtime::ManualExecutor ui;
  HostDiagnostics log(ui);
  auto value = HostDiagnosticReport::snapshot(log, identity, {"Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64", "x86_64"});
  value.events = std::move(events);
  return value;
}

// Compares the whole text, so any change to wording, blank lines or order fails here. The empty
// description must appear as "(none)", and the text ends without a newline.
TEST(DiagnosticReport, TextIsFormatOneWithTheLinuxSystemLine) {
  const std::string text = report({"Reader ready", "Search completed: headword, results"}).text("");
  EXPECT_EQ(text,
            "Tarnwick diagnostic report \u2014 format 1\n"
            "App version: 0.0.1 (2)\n"
            "Beta: yes\n"
            "System: Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64\n"
            "Architecture: x86_64\n"
            "\n"
            "User description (provided voluntarily):\n"
            "(none)\n"
            "\n"
            "Recent session events (oldest first, at most 100):\n"
            "Reader ready\n"
            "Search completed: headword, results\n"
            "\n"
            "This file was saved locally by the user. No automatic upload occurred.\n"
            "Automatic fields exclude search terms, dictionary names, paths, article content,\n"
            "account identifiers. The user's description may contain personal information.\n"
            "This is a limited session log, not a crash report or a full error trace.");
}

// Covers the cases the full-text comparison leaves out, checking only the affected fragments.
TEST(DiagnosticReport, DescriptionAsTypedNoEventsAndUnknownVersions) {
  auto value = report({});
  value.version = "unknown";
  value.build = "unknown";
  const std::string text = value.text("  \nline two");
  EXPECT_NE(text.find("App version: unknown (unknown)\n"), std::string::npos);
  // The leading spaces and the inner line break must survive: a description is not trimmed, and
  // only a wholly empty one is known here to give the placeholder.
  EXPECT_NE(text.find("(provided voluntarily):\n  \nline two\n\nRecent"), std::string::npos);
  EXPECT_NE(text.find("at most 100):\n(no events captured)\n"), std::string::npos);
  EXPECT_EQ(text.back(), '.');
}

// The fault mended here: the system line and architecture describe this machine, not a fixed
// other platform.
TEST(DiagnosticReport, SystemFactsAreThisMachines) {
  // Reads the real machine, so only parts that hold on any Linux host are checked.
  const SystemFacts facts = SystemFacts::current();
  EXPECT_NE(facts.system.find("Linux "), std::string::npos);
  EXPECT_EQ(facts.system.find("macOS"), std::string::npos);
#if defined(__x86_64__)
  // The expected value follows the target the test is built for; on other architectures nothing is
  // compared.
  EXPECT_EQ(facts.architecture, "x86_64");
#elif defined(__aarch64__)
  EXPECT_EQ(facts.architecture, "aarch64");
#endif
  EXPECT_EQ(SystemFacts::prettyName("NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"), "Debian GNU/Linux 12 (bookworm)");
  // After C++ unescaping the input is 'A \"b\"' in single quotes. Both the outer quotes and the
  // backslashes must go, leaving A "b".
  EXPECT_EQ(SystemFacts::prettyName("PRETTY_NAME='A \\\"b\\\"'"), "A \"b\"");
  // A missing PRETTY_NAME gives an empty string; NAME is not used in its place.
  EXPECT_EQ(SystemFacts::prettyName("NAME=x"), "");
}

// A report must keep the entries of the moment it was taken, even though the log goes on growing.
TEST(DiagnosticReport, SnapshotIsACopy) {
  runtime::ManualExecutor ui;
  HostDiagnostics log(ui);
  runtime::Channel<ReaderDiagnosticEvent> events;
  log.start(events);
  const auto before = HostDiagnosticReport::snapshot(log);
  events.send(diagnostic::Lifecycle{DiagnosticPhase::active});
  // The log receives events through the executor, so without this run the second snapshot would
  // still show one entry.
  ui.runUntilIdle();
  EXPECT_EQ(before.events.size(), 1u);
  // The start line and the lifecycle event; the earlier snapshot holds the start line alone.
  EXPECT_EQ(HostDiagnosticReport::snapshot(log).events.size(), 2u);
}

}  // namespace
}  // namespace tarnwick::diagnostics
