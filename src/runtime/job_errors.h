// What happens to an exception that escapes a job: the process-wide uncaught-job-error hook.
//
// Executors (ManualExecutor, ThreadExecutor), the TaskPool and the runtimes' effect bags run
// code they do not own. An exception escaping such a job never ends the process: it is caught,
// the job counts as finished (join() returns, the effect task is retired) and the exception is
// handed to the hook together with a short text naming where it was caught ("TaskPool job",
// "effect body of Runtime<Search>", …). The default hook writes one error line through the
// logging facade (log.h), subsystem "org.tarnwick.runtime", category "jobs".
//
// The hook is called on the thread that ran the job, right after the job ended and before the
// job counts as finished. It must not throw; if it does, the exception is swallowed.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace tarnwick::runtime {

using UncaughtJobErrorHandler = std::function<void(std::exception_ptr error, std::string_view where)>;

// Replaces the hook (an empty handler restores the default) and returns the previous one.
// Thread-safe; a report already under way may still reach the previous hook.
UncaughtJobErrorHandler setUncaughtJobErrorHandler(UncaughtJobErrorHandler handler);

// Hands `error` to the hook. Thread-safe; never throws.
void reportUncaughtJobError(std::exception_ptr error, std::string_view where) noexcept;

// The default hook: "uncaught exception in <where>: <describeError(error)>" at level error.
void logUncaughtJobError(std::exception_ptr error, std::string_view where);

// A diagnostic text for an exception: "<type>: <what()>" for a std::exception, "<type>" for
// anything else thrown (an int thrown gives "int"), "no exception" for a null pointer. Meant
// for logs; text shown to the user is chosen by the code that shows it.
std::string describeError(const std::exception_ptr& error);

// The words of an error as a person may read them: what() of a std::exception, "unknown error"
// for anything else thrown, "no error" for a null pointer. No type name: a message the user
// sees (a dictionary's reason, an import's failure) is made with this, never describeError.
std::string errorMessage(const std::exception_ptr& error);

}  // namespace tarnwick::runtime
