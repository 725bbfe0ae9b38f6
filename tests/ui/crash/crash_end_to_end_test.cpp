// The real program crashing on purpose (a test build's --crash-for-test, with TARNWICK_TEST_HOOKS=1):
// the child's exit status is its signal, and the next start of the application (in this process,
// over the same --data folder) finds exactly one sanitised report, opens the review window by
// itself and, with the loopback receiver as its destination, sends the report once. And the
// diagnostic report of a run whose dictionary fails to load lists the failure without its path,
// its title or the word looked up.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/app_delegate.h"
#include "app/reader_window.h"
#include "app/single_instance.h"
#include "crash/crash_controller.h"
#include "diagnostics/diagnostics_log.h"
#include "loopback_receiver.h"
#include "qt_test_support.h"
#include "reader/reader_lifecycle_machine.h"
#include "run_tool.h"
#include "session/reader_facade.h"
#include "temp_dir.h"
#include "ui/crash/crash_review_window.h"
#include "ui/diagnostics/diagnostics_window.h"

// Starts the built program as a child process on a temporary data folder, waits for its end, then
// builds an AppDelegate in the test process on the same folder and checks what it makes of the
// files left there. The child and the delegate of a crash test share nothing but that folder, so
// the child has to be reaped before the delegate starts. The clean-end test needs the child alone,
// and the diagnostics test replaces it with a command-line tool that fills the library first. Each
// test that makes a delegate ends it through quit, which waits for the finished signal before
// destroying it.
extern char** environ;

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::waitFor;

// One deliberate crash and what is expected of it: kind is the value given to --crash-for-test,
// signal the one that ends the process, type the exception type in the stored report. The separate
// name exists because GoogleTest allows only letters, digits and underscores in a parameter's
// name, and "thread-exception" has a hyphen; it also ends the screenshot's name.
struct CrashCase {
  const char* kind;
  int signal;
  const char* type;
  const char* name;
};

// Starts the real program with the test hooks on; its process id, or -1.
pid_t startProgram(const fs::path& data, const std::optional<std::string>& crashKind) {
  // Resource limits are inherited across posix_spawn, so the limit is set on the test process
  // itself. It is not put back, and with the hard limit at 0 too an unprivileged process cannot
  // raise it again.
  const rlimit noCore{0, 0};  // no core file litter from the deliberate crashes
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::setenv("TARNWICK_TEST_HOOKS", "1", 1);
  // These two strings own the bytes that argv points to, so they have to live until posix_spawn
  // has returned.
  const std::string dataArgument = data.string();
  const std::string crashArgument = "--crash-for-test=" + crashKind.value_or("");
  // posix_spawn wants pointers to non-const char but does not write through them, which is why the
  // casts are acceptable.
  std::vector<char*> argv{const_cast<char*>(TARNWICK_BINARY), const_cast<char*>("--data"),
                          const_cast<char*>(dataArgument.c_str())};
  // Without a kind the option is left out altogether, not passed with an empty value.
  if (crashKind) argv.push_back(const_cast<char*>(crashArgument.c_str()));
  // The argument list ends at a null pointer; posix_spawn gets no count.
  argv.push_back(nullptr);
  pid_t child = 0;
  // Passing environ hands the child the hook variable set just above. Once the call returns the
  // child has its own copy, so the variable can be removed and does not stay set for the delegate
  // built later in this process.
  const int spawned = ::posix_spawn(&child, TARNWICK_BINARY, nullptr, nullptr, argv.data(), environ);
  ::unsetenv("TARNWICK_TEST_HOOKS");
  // posix_spawn reports failure by its return value, and the content of child is then unspecified,
  // so a fixed -1 is returned instead.
  return spawned == 0 ? child : -1;
}

// Waits for the program's end; the wait status, or -1.
int waitForProgram(pid_t child) {
  // A failed start must not reach the calls below: to waitpid the value -1 means any child, and to
  // kill it means every process that may be signalled.
  if (child < 0) return -1;
  int status = -1;
  bool ended = false;
  waitFor([&] {
    // Once the child is reaped, another waitpid for it would return -1. Remembering ended keeps
    // the condition true however often it is evaluated again.
    ended = ended || ::waitpid(child, &status, WNOHANG) == child;
    return ended;
  }, 120s);
  // After the timeout the child is killed and reaped with a blocking wait, so no zombie stays
  // behind. The result is -1 and not the status of that SIGKILL, so a hang is not mistaken for a
  // crash: on Linux -1 satisfies neither WIFSIGNALED nor WIFEXITED.
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }
  return status;
}

// Ends a started program on every way out of a test, a failed assertion included (once
// waitForProgram has reaped it, there is nothing left to end).
class ProgramGuard {
 public:
  explicit ProgramGuard(pid_t child) : child_(child) {}
  ~ProgramGuard() {
    // With WNOHANG the result is 0 only while the child is still running. A child already reaped
    // gives -1, so its process id, which the system may have reused, is not signalled; one that
    // has ended unreaped is reaped by this very call.
    if (child_ > 0 && ::waitpid(child_, nullptr, WNOHANG) == 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
  }
  // A copy would make two destructors answer for the same process id.
  ProgramGuard(const ProgramGuard&) = delete;
  ProgramGuard& operator=(const ProgramGuard&) = delete;

 private:
  pid_t child_;
};

// Needs no ProgramGuard, since waitForProgram has reaped a started child on both of its ways out.
int runCrashingProgram(const fs::path& data, const std::string& kind) { return waitForProgram(startProgram(data, kind)); }

// Brings up the application inside the test process: launch first, then an activation with an
// empty string. Without a destination the delegate gets an empty optional, and the review window
// then cannot send.
std::unique_ptr<AppDelegate> nextStart(const fs::path& data, std::optional<crash::HostCrashDestination> destination = {}) {
  AppOptions options;
  options.dataFolder = data;
  // Fixed answers for the tray and the portal keep the result independent of the desktop session
  // the test runs in.
  options.trayAvailable = [] { return false; };
  options.watchPortal = false;
  options.crashDestination = std::move(destination);
  auto delegate = std::make_unique<AppDelegate>(std::move(options));
  delegate->didFinishLaunching();
  delegate->activate(QString());
  return delegate;
}

void quit(std::unique_ptr<AppDelegate>& delegate) {
  // The spy is attached before quit() is called, so a finished signal emitted during that call is
  // counted as well.
  QSignalSpy finished(delegate.get(), &AppDelegate::finished);
  delegate->quit();
  // A failed ASSERT returns from this helper only; the delegate is then destroyed by the caller's
  // unique_ptr and not by the reset below.
  ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 60s));
  delegate.reset();
}

// Finds a top-level window by object name and counts it only when visible, so a window that was
// built but not shown gives null. That makes it usable as a condition to poll.
QWidget* openWindow(const char* name) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == name && widget->isVisible()) return widget;
  }
  return nullptr;
}

class CrashEndToEnd : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashEndToEnd, TheNextStartFindsOneSanitisedReportAndOpensTheReview) {
  testing::TempDir temp;
  const fs::path data = temp / "data";
  const int status = runCrashingProgram(data, GetParam().kind);
  // A timeout or a failed start arrives here as -1 and stops the test too.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the program ended with status " << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().signal);
  const fs::path root = data / "CrashReports";
  // Has to be counted before the next start, which turns the raw record into a pending report and
  // empties this folder.
  ASSERT_EQ(std::distance(fs::directory_iterator(crash::rawFolder(root)), fs::directory_iterator{}), 1);

  // Only the segv case has a destination and sends; the other four check the window with sending
  // disabled.
  const bool sends = std::string(GetParam().kind) == "segv";
  std::optional<testing::LoopbackReceiver> receiver;
  // Declared before the delegate, so the receiver is destroyed after it and is there for as long
  // as the delegate may send.
  if (sends) receiver.emplace();
  auto delegate = nextStart(data, receiver ? crash::HostCrashDestination::configured(receiver->envelopeURL(), std::nullopt)
                                           : std::nullopt);
  ASSERT_TRUE(waitFor([] { return openWindow("host-crash-report") != nullptr; })) << "the review opens by itself";
  auto& controller = delegate->crashController();
  ASSERT_EQ(controller.state().kind, crash::CrashReviewState::review);
  EXPECT_TRUE(fs::is_empty(crash::rawFolder(root))) << "the raw record is gone once stored";

  std::vector<fs::path> reports(fs::directory_iterator(crash::pendingFolder(root)), fs::directory_iterator{});
  ASSERT_EQ(reports.size(), 1u);
  // The stored bytes are kept beside the parsed event, because the path search and the envelope
  // comparison need the exact text. They are read before the send, which removes the local copy.
  std::ifstream in(reports[0], std::ios::binary);
  const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto event = nlohmann::json::parse(stored);
  EXPECT_EQ(event["exception"]["values"][0]["type"], GetParam().type);
  EXPECT_FALSE(event["debug_meta"]["images"].empty());
  // Deliberately coarse: one slash anywhere in the JSON fails the test, so a module may appear by
  // its file name but not with its folder.
  EXPECT_EQ(stored.find('/'), std::string::npos) << "no path in the stored report";
  // The temporary folder's own name is looked for separately, which would also catch a path
  // written with other separators.
  EXPECT_EQ(stored.find(temp.path().filename().string()), std::string::npos);
  // The mask drops bits such as sticky or setgid, leaving 0600 for the report and 0700 for its
  // folder, with nothing for group or others.
  EXPECT_EQ(fs::status(reports[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(crash::pendingFolder(root)).permissions() & fs::perms::all, fs::perms::owner_all);

  auto& window = delegate->crashWindow();
  testing::saveScreenshot(window, QStringLiteral("crash-next-start-") + GetParam().name);
  if (sends) {
    window.sendButton()->click();
    ASSERT_TRUE(waitFor([&] { return controller.state().kind == crash::CrashReviewState::sent; }));
    ASSERT_EQ(receiver->requests().size(), 1u);
    // Rebuilds the envelope from the id and the bytes read off the disk, so the body received must
    // match the report as it was stored.
    const crash::HostPendingCrash sent{event["event_id"].get<std::string>(), stored};
    EXPECT_EQ(receiver->requests()[0].body, sent.envelope());
  } else {
    EXPECT_FALSE(window.sendButton()->isEnabled()) << "this build has no destination";
  }
  quit(delegate);
}

// The last two cases reach their signals indirectly: an exception that escapes a thread calls
// std::terminate, which aborts, and a stack overflow touches memory beyond the stack, which raises
// SIGSEGV.
INSTANTIATE_TEST_SUITE_P(Kinds, CrashEndToEnd,
                         ::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV", "segv"},
                                           CrashCase{"abort", SIGABRT, "SIGABRT", "abort"},
                                           CrashCase{"bus", SIGBUS, "SIGBUS", "bus"},
                                           CrashCase{"thread-exception", SIGABRT, "SIGABRT", "escapedException"},
                                           CrashCase{"stack-overflow", SIGSEGV, "SIGSEGV", "stackOverflow"}),
                         [](const auto& info) { return std::string(info.param.name); });

// SIGTERM is the quit road, not a crash: the program ends with status 0 and leaves neither a raw
// record nor a report.
TEST(CrashCaptureOfTheProgram, ACleanEndByTermLeavesNoRecord) {
  testing::TempDir temp;
  const fs::path data = temp / "data";
  const pid_t child = startProgram(data, std::nullopt);
  ASSERT_GT(child, 0);
  // Made only after the check for a positive id, and needed because the assertions below can leave
  // the test while the program still runs.
  const ProgramGuard guard(child);
  // The socket is named after the folder itself, which the program makes first.
  const auto socket = [&] { return SingleInstance(QString::fromStdString(data.string())).socketPath(); };
  // The socket is the sign that the program is up. A SIGTERM arriving before the program handles
  // it would end it by signal and fail the WIFEXITED check. The folder is tested first, since the
  // socket's name is worked out from it.
  ASSERT_TRUE(waitFor([&] { return fs::exists(data) && QFileInfo::exists(socket()); }, 120s));
  // This file exists in a healthy run, so finding the folder empty after the exit means the
  // program removed its unused record.
  EXPECT_EQ(std::distance(fs::directory_iterator(crash::rawFolder(data / "CrashReports")), fs::directory_iterator{}), 1)
      << "the record file is opened in advance";
  ::kill(child, SIGTERM);
  // Reaps the child, after which the guard's waitpid gives -1 and its destructor does nothing.
  const int status = waitForProgram(child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_empty(crash::rawFolder(data / "CrashReports")));
  EXPECT_FALSE(fs::exists(crash::pendingFolder(data / "CrashReports")));
}

// The title, the folder and the headword are distinctive strings, so a hit in the report can only
// be a leak. The damaging bytes are written with an explicit length of 4 because they contain a
// zero byte, where a plain C string would end.
TEST(DiagnosticReportOfARun, AFailingDictionaryIsListedWithoutPathTitleOrWord) {
  testing::TempDir temp;
  const fs::path data = temp / "data";
  const fs::path dictionary = temp / "private-folder" / "SecretTitle.dsl";
  fs::create_directories(dictionary.parent_path());
  std::ofstream(dictionary) << "#NAME \"SecretTitle\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n"
                               "zxqvtarn\n\t[m1]a word nobody else looks up[/m]\n";
  // A healthy dictionary beside it, so that the look-up runs.
  const fs::path healthy = temp / "other" / "Plain.dsl";
  fs::create_directories(healthy.parent_path());
  std::ofstream(healthy) << "#NAME \"Plain\"\n#INDEX_LANGUAGE \"English\"\n#CONTENTS_LANGUAGE \"English\"\n\n"
                            "house\n\t[m1]a building[/m]\n";
  // The tool writes the library into the data folder and has exited before the delegate opens that
  // folder.
  const auto added = tarnwick::testing::runTool(
      {DICTPROBE_BINARY, "library", "--data", data.string(), "add", dictionary.string(), healthy.string()});
  ASSERT_EQ(added.exitCode, 0) << added.output;
  // The file is damaged after it was added: its next load fails.
  std::ofstream(dictionary, std::ios::trunc | std::ios::binary) << std::string("\xFF\xFE\x00\xD8", 4);

  auto delegate = nextStart(data);
  // Waits for both entries: the look-up needs a ready reader, and the failed load must already be
  // in the log. The entries are held in one local so that begin and end belong to the same
  // container.
  ASSERT_TRUE(waitFor([&] {
    const auto entries = delegate->diagnostics().entries();
    return std::find(entries.begin(), entries.end(), "Dictionary loading: failed") != entries.end() &&
           std::find(entries.begin(), entries.end(), "Reader ready") != entries.end();
  })) << ::testing::PrintToString(delegate->diagnostics().entries());
  // The word exists only in the damaged dictionary, so the search over the healthy one completes
  // without results. The log entry awaited next gives the mode and the outcome, not the word.
  delegate->reader().lookUp("zxqvtarn", session::ReaderSearchMode::headword);
  ASSERT_TRUE(waitFor([&] {
    const auto entries = delegate->diagnostics().entries();
    return std::find(entries.begin(), entries.end(), "Search completed: headword, no results") != entries.end();
  })) << ::testing::PrintToString(delegate->diagnostics().entries());

  delegate->saveDiagnosticReportAction()->trigger();
  ASSERT_TRUE(waitFor([] { return openWindow("host-diagnostics") != nullptr; }));
  auto& window = delegate->diagnosticsWindow();
  const std::string report = window.previewText().toStdString();
  // Checked before the absences, which an empty report would satisfy as well.
  EXPECT_NE(report.find("Dictionary loading: failed"), std::string::npos) << report;
  // The healthy dictionary's title and headword must be missing too, so names are kept out whether
  // or not a load failed. The search is a case-sensitive substring match, so the report's fixed
  // wording may not contain these strings either.
  for (const std::string& secret : {std::string("zxqvtarn"), std::string("SecretTitle"), std::string("private-folder"),
                                    std::string("Plain"), std::string("house"),
                                    temp.path().string(), std::string("/tmp")}) {
    EXPECT_EQ(report.find(secret), std::string::npos) << "the report names " << secret << "\n" << report;
  }
  testing::saveScreenshot(window, QStringLiteral("diagnostics-failing-dictionary"));
  quit(delegate);
}

}  // namespace
}  // namespace tarnwick::app
