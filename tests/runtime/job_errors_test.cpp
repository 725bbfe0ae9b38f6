// An exception escaping a job, an effect body or a reducer never ends the process: it reaches
// the uncaught-job-error hook (or the machine, through run(body, onError)) and the runtime
// layer goes on working.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/actor_runtime.h"
#include "runtime/job_errors.h"
#include "runtime/loadable.h"
#include "runtime/log.h"
#include "runtime/manual_executor.h"
#include "runtime/runtime.h"
#include "runtime/task_pool.h"
#include "runtime/thread_executor.h"
#include "test_machines.h"

using namespace std::chrono_literals;

namespace tarnwick::runtime {
namespace {

using testing::Journal;
using testing::JournalMachine;
using testing::LambdaMachine;
using testing::Note;
using E = Effect<Note>;

// One call of the hook. The exception is turned into text at once, so that whole lists of reports
// can be compared with ==.
struct Report {
  std::string error;  // describeError's text
  std::string where;
  friend bool operator==(const Report&, const Report&) = default;
};

// Installs a hook that records every report, from any thread, for the fixture's lifetime.
class JobErrorsTest : public ::testing::Test {
 protected:
  // Keeps the handler that was installed before. The new one captures this, so it has to be taken
  // out again before the fixture is destroyed.
  void SetUp() override {
    previous_ = setUncaughtJobErrorHandler([this](std::exception_ptr error, std::string_view where) {
      // The hook runs on whichever thread the job threw on, be it a pool worker, an executor's
      // thread or the test's own.
      std::lock_guard lock(mutex_);
      reports_.push_back({describeError(error), std::string(where)});
    });
  }
  void TearDown() override { setUncaughtJobErrorHandler(previous_); }

  // Returns a copy made under the lock, so a test can compare it while another thread is still
  // able to add a report.
  std::vector<Report> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  std::mutex mutex_;
  std::vector<Report> reports_;
  UncaughtJobErrorHandler previous_;
};

// What the jobs below throw, and how describeError names it.
struct Thrown {
  std::function<void()> raise;
  // The exact text expected from describeError for what raise throws.
  std::string described;
};
// One exception with a message, described as its type name and what(), and one plain value that
// has no message, so that the type name alone is left. Both have to be caught, which a handler for
// std::exception by itself would not do.
const Thrown kThrown[] = {
    {[] { throw std::runtime_error("disk gone"); }, "std::runtime_error: disk gone"},
    {[] { throw 42; }, "int"},
};

TEST_F(JobErrorsTest, APoolJobThatThrowsIsDoneAndTheWorkerGoesOn) {
  TaskPool pool(1);  // one worker: the second job runs only if the worker survived the first
  for (const auto& thrown : kThrown) {
    SCOPED_TRACE(thrown.described);
    reports_.clear();
    TaskHandle failing = pool.submit(TaskPriority::userInitiated, [&](std::stop_token) { thrown.raise(); });
    // Returns although the body threw: a job that ends by an exception counts as done like one
    // that returned.
    failing.join();
    EXPECT_TRUE(failing.isDone());
    std::promise<void> ran;
    pool.submit(TaskPriority::utility, [&](std::stop_token) { ran.set_value(); }).join();
    // A zero wait is enough because join() has already waited. If the worker had been lost with
    // the first job, the test would hang in that join instead of reaching this line.
    EXPECT_EQ(ran.get_future().wait_for(0s), std::future_status::ready);
    EXPECT_EQ(reports(), (std::vector<Report>{{thrown.described, "TaskPool job"}}));
  }
}

TEST_F(JobErrorsTest, ExecutorsReportAThrowingJobAndRunTheNextOne) {
  ManualExecutor manual;
  std::vector<int> ran;
  manual.post([] { throw std::logic_error("first"); });
  manual.post([&] { ran.push_back(2); });
  // The throwing job is counted too, hence 2.
  EXPECT_EQ(manual.runUntilIdle(), 2u);
  EXPECT_EQ(ran, std::vector<int>{2});

  ThreadExecutor thread;
  std::promise<bool> next;
  thread.post([] { throw 7; });
  thread.post([&] { next.set_value(thread.isCurrent()); });
  auto answer = next.get_future();
  // A limited wait, so that an executor thread that died on the first job gives a failed test and
  // not one that hangs.
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  thread.stop();
  // The order is fixed: the manual executor was drained on this thread before the other executor
  // got its first job.
  EXPECT_EQ(reports(), (std::vector<Report>{{"std::logic_error: first", "ManualExecutor job"},
                                            {"int", "ThreadExecutor job"}}));
}

// A search whose results are a shared list and whose failure is kept in the state.
struct Search {
  using Results = std::shared_ptr<const std::vector<std::string>>;
  struct State {
    Loadable<Results> results;
    int attempts = 0;
    friend bool operator==(const State&, const State&) = default;
  };
  // One struct serves all kinds of event; results is filled for "found" and error for "failed",
  // and both stay null otherwise.
  struct Event {
    std::string kind;  // "search", "found", "failed", "bad"
    Results results;
    std::exception_ptr error;
    // Compares results by pointer and error by the exception object referred to, not by their
    // contents: two equal lists built separately make different events.
    friend bool operator==(const Event&, const Event&) = default;
  };

  std::function<Results()> lookUp;  // runs inside the effect task; may throw

  // A search passes through here twice. "search" marks the state as loading and hands out the
  // effect; the effect then sends "found" with the list, or its error function produces "failed"
  // with the exception. Each of these outcomes replaces the loading value.
  Effect<Event> reduce(State& state, const Event& event) const {
    // Thrown before the state is touched, so a refused event leaves no half-made change.
    if (event.kind == "bad") throw std::invalid_argument("reducer refuses");
    if (event.kind == "search") {
      // Counted when the search starts, so an attempt that later fails is included.
      ++state.attempts;
      state.results = Loadable<Results>::loading();
      // The body owns a copy of lookUp because it runs later on a pool thread, after reduce has
      // returned. If lookUp() throws, the event is never completed and send is not called, so a
      // failed search yields "failed" alone and no "found" before it.
      return Effect<Event>::run([lookUp = lookUp](const Send<Event>& send) { send({"found", lookUp(), nullptr}); },
                                [](std::exception_ptr error) { return Event{"failed", nullptr, error}; });
    }
    if (event.kind == "found") state.results = Loadable<Results>::loaded(event.results);
    if (event.kind == "failed") state.results = Loadable<Results>::failed(event.error);
    return Effect<Event>::none();
  }
};

TEST_F(JobErrorsTest, RunWithOnErrorTurnsTheThrowIntoAnEventTheReducerSees) {
  ManualExecutor ui;
  TaskPool pool(2);
  bool fail = true;
  Runtime<Search> runtime(ui, pool, {}, Search{[&]() -> Search::Results {
                            // Reads the test's local flag through a reference, which lets the same
                            // machine fail on the first search and succeed on the second.
                            if (fail) throw std::runtime_error("index damaged");
                            return std::make_shared<const std::vector<std::string>>(1, "house");
                          }});
  runtime.send({"search"});
  // Waits for the effect to retire as well as for the state. No task is then left that could read
  // fail while the test changes it below.
  ASSERT_TRUE(ui.runUntil([&] { return runtime.state().results.isFailed() && runtime.runningEffectCount() == 0; }));
  // Copying the exception_ptr keeps the exception alive independently of the state, which the next
  // search overwrites.
  std::exception_ptr error = *runtime.state().results.error();
  EXPECT_EQ(describeError(error), "std::runtime_error: index damaged") << "the exception itself reached the state";
  EXPECT_TRUE(reports().empty()) << "a handled failure is not an uncaught one";

  fail = false;  // read by the next task, which starts after this write
  runtime.send({"search"});
  ASSERT_TRUE(ui.runUntil([&] { return runtime.state().results.isLoaded(); }));
  EXPECT_EQ(*runtime.state().results.value().value(), std::vector<std::string>{"house"});
  // Two searches, one failed and one successful, each counted once.
  EXPECT_EQ(runtime.state().attempts, 2);
}

TEST_F(JobErrorsTest, ABodyThrowingWithoutOnErrorIsReportedAndItsTaskRetires) {
  for (const auto& thrown : kThrown) {
    SCOPED_TRACE(thrown.described);
    reports_.clear();
    ManualExecutor ui;
    TaskPool pool(2);
    Runtime<JournalMachine> runtime(ui, pool, Journal{}, JournalMachine{[&](Journal& s, const Note& e) {
                                      s.record(e.name);
                                      // No error function is passed here, so the exception has no
                                      // way back into the machine and goes to the hook.
                                      if (e.name == "explode") return E::run([&](const Send<Note>&) { thrown.raise(); });
                                      if (e.name == "ping") return E::send({"pong"});
                                      return E::none();
                                    }});
    runtime.send({"explode"});
    ASSERT_TRUE(ui.runUntil([&] { return runtime.runningEffectCount() == 0; }));
    std::optional<bool> settled;
    // With a zero interval the answer comes during the call, so it can be checked on the next
    // line. True means that the failed task is no longer registered; a task left behind would give
    // false.
    runtime.settled(0s, [&](bool answer) { settled = answer; });
    EXPECT_EQ(settled, true);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].error, thrown.described);
    // rfind with position 0 tests for a prefix. The rest of the type name contains a lambda's
    // type, whose spelling differs between compilers.
    EXPECT_EQ(reports()[0].where.rfind("effect body of Runtime<LambdaMachine<", 0), 0u) << reports()[0].where;

    runtime.send({"ping"});
    // The runtime is still usable after the throw: "ping" is reduced at once and its effect brings
    // "pong", which makes three entries with "explode".
    ASSERT_TRUE(ui.runUntil([&] { return runtime.state().seen().size() == 3; }));
    EXPECT_EQ(runtime.state().seen(), (std::vector<std::string>{"explode", "ping", "pong"}));
  }
}

TEST_F(JobErrorsTest, AThrowingReducerLeavesTheRuntimeWorking) {
  ManualExecutor ui;
  TaskPool pool(2);
  // The lookup returns a null list without throwing. That still counts as a successful search, so
  // the state becomes loaded.
  Runtime<Search> runtime(ui, pool, {}, Search{[] { return Search::Results(); }});
  // Sent directly, the exception is the caller's.
  EXPECT_THROW(runtime.send({"bad"}), std::invalid_argument);
  // Would merely be queued and not reduced if the throw had left the runtime believing that it was
  // still in the middle of a drain; attempts would then stay 0.
  runtime.send({"search"});
  EXPECT_EQ(runtime.state().attempts, 1) << "the drain that threw did not stay open";
  ASSERT_TRUE(ui.runUntil([&] { return runtime.state().results.isLoaded(); }));

  // Reported by an effect, it ends the executor's job and goes to the hook.
  auto report = Effect<Search::Event>::send({"bad"});
  Runtime<LambdaMachine<int, Search::Event>> relay(ui, pool, 0, {[&](int& n, const Search::Event& e) {
                                                     // This time the event arrives through an effect, so
                                                     // reduce runs inside a job of the manual executor.
                                                     // No caller of send() is there to catch the
                                                     // exception, and the executor reports it under its
                                                     // own name.
                                                     if (e.kind == "bad") throw std::invalid_argument("relay");
                                                     ++n;
                                                     return e.kind == "go" ? report : Effect<Search::Event>::none();
                                                   }});
  relay.send({"go"});
  // Both conditions are needed: the effect has to be retired and the report has to be in, and the
  // test does not depend on which comes first.
  ASSERT_TRUE(ui.runUntil([&] { return relay.runningEffectCount() == 0 && !reports().empty(); }));
  EXPECT_EQ(reports(), (std::vector<Report>{{"std::invalid_argument: relay", "ManualExecutor job"}}));
  relay.send({"go"});
  // n counts the events that were accepted: two "go" give 2, while each "bad" throws before the
  // increment.
  EXPECT_EQ(relay.state(), 2);
  // The second "go" sends a second "bad", so the failure is reported again and not just the first
  // time.
  ASSERT_TRUE(ui.runUntil([&] { return relay.runningEffectCount() == 0 && reports().size() == 2; }));
}

TEST_F(JobErrorsTest, TheActorRuntimeSurvivesThrowingBodies) {
  ManualExecutor ui;
  TaskPool pool(2);
  ActorRuntime<JournalMachine> actor(ui, pool, Journal{}, JournalMachine{[](Journal& s, const Note& e) {
                                       s.record(e.name);
                                       if (e.name == "explode") {
                                         return E::run([](const Send<Note>&) { throw std::runtime_error("lost"); });
                                       }
                                       if (e.name == "fail") {
                                         return E::run([](const Send<Note>&) { throw std::runtime_error("caught"); },
                                                       [](std::exception_ptr error) {
                                                         // The error function turns the exception into an
                                                         // ordinary event, whose name then shows up in the
                                                         // journal.
                                                         return Note{describeError(error), 0};
                                                       });
                                       }
                                       return E::none();
                                     }});
  actor.send({"explode"});
  actor.send({"fail"});
  // A promise carries the answer because the callback need not run on the thread that waits for
  // it.
  std::promise<bool> settled;
  actor.settled(30s, [&](bool answer) { settled.set_value(answer); });
  auto answer = settled.get_future();
  // The limit is longer than the 30 s given to settled(), so a runtime that does not settle can
  // answer false by itself before this wait gives up.
  ASSERT_EQ(answer.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  std::promise<std::vector<std::string>> seen;
  // The journal is read through a callback that receives the state, and the copy made in it is
  // what crosses to this thread.
  actor.state([&](const Journal& s) { seen.set_value(s.seen()); });
  EXPECT_EQ(seen.get_future().get(),
            (std::vector<std::string>{"explode", "fail", "std::runtime_error: caught"}));
  // Two bodies threw but there is one report: the one with an error function was handled inside
  // the machine.
  ASSERT_EQ(reports().size(), 1u);
  EXPECT_EQ(reports()[0].error, "std::runtime_error: lost");
  EXPECT_EQ(reports()[0].where.rfind("effect body of ActorRuntime<LambdaMachine<", 0), 0u) << reports()[0].where;
}

TEST(JobErrors, DefaultHookWritesOneErrorLineAndAFailingHookIsSwallowed) {
  std::vector<std::string> lines;
  LogSink previousSink = setLogSink([&](const LogRecord& record) {
    lines.push_back(fmt::format("{} {}:{} {}", logLevelName(record.level), record.subsystem, record.category,
                                record.message));
  });
  // An empty handler selects the default hook, which writes to the log and so to the sink above.
  auto previous = setUncaughtJobErrorHandler({});
  reportUncaughtJobError(std::make_exception_ptr(std::runtime_error("boom")), "TaskPool job");
  // Replaces the default hook, so the second report adds no log line; this is why one line is
  // expected below although two errors are reported.
  setUncaughtJobErrorHandler([](std::exception_ptr, std::string_view) { throw std::logic_error("hook"); });
  reportUncaughtJobError(std::make_exception_ptr(1.5), "TaskPool job");  // must not escape
  setUncaughtJobErrorHandler(previous);
  // The sink holds a reference to lines and has to be gone before that local is destroyed.
  setLogSink(previousSink);

  EXPECT_EQ(lines, std::vector<std::string>{
                       "error org.tarnwick.runtime:jobs uncaught exception in TaskPool job: std::runtime_error: boom"});
  EXPECT_EQ(describeError(nullptr), "no exception");
}

}  // namespace
}  // namespace tarnwick::runtime
