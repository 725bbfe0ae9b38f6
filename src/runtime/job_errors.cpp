/*
 * Routes exceptions that escape jobs to one process-wide, replaceable hook, and turns exceptions
 * into text. A report copies the hook under a mutex and calls the copy, or writes an error log
 * line when none is set. Both text functions rethrow the stored exception to learn its type.
 */
#include "runtime/job_errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <utility>

#include "runtime/log.h"

namespace tarnwick::runtime {

namespace {

std::mutex& handlerMutex() {
  // Allocated and never freed, so a thread that reports while statics are being destroyed still
  // finds it.
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

UncaughtJobErrorHandler& currentHandler() {
  static UncaughtJobErrorHandler& handler = *new UncaughtJobErrorHandler;
  return handler;
}

std::string demangled(const std::type_info* type) {
  if (type == nullptr) return "unknown type";
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free; if it fails, the mangled name is
  // used.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

}  // namespace

UncaughtJobErrorHandler setUncaughtJobErrorHandler(UncaughtJobErrorHandler handler) {
  std::lock_guard lock(handlerMutex());
  return std::exchange(currentHandler(), std::move(handler));
}

void reportUncaughtJobError(std::exception_ptr error, std::string_view where) noexcept {
  try {
    UncaughtJobErrorHandler handler;
    {
      // Only the copy is made under the lock, so the hook may itself call
      // setUncaughtJobErrorHandler without deadlocking.
      std::lock_guard lock(handlerMutex());
      handler = currentHandler();
    }
    if (handler) {
      handler(std::move(error), where);
    } else {
      logUncaughtJobError(std::move(error), where);
    }
  } catch (...) {
    // The hook itself failed (or copying it ran out of memory); nothing is left to tell.
  }
}

void logUncaughtJobError(std::exception_ptr error, std::string_view where) {
  static const Logger& log = *new Logger("org.tarnwick.runtime", "jobs");
  log.error("uncaught exception in {}: {}", where, describeError(error));
}

std::string describeError(const std::exception_ptr& error) {
  if (!error) return "no exception";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // typeid on the reference gives the dynamic type, so a thrown std::runtime_error is not
    // reported as std::exception.
    return demangled(&typeid(e)) + ": " + e.what();
  } catch (...) {
    return demangled(abi::__cxa_current_exception_type());
  }
}

std::string errorMessage(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace tarnwick::runtime
