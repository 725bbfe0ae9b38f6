/*
 * Routes diagnostic messages to one replaceable, process-wide handler and builds their texts.
 * report() moves a message into a job on the executor; that job calls handle(), which invokes the
 * current handler or, when none is set, writes to standard output. The handler and its mutex are
 * the shared state, and both setHandler() and handle() take the lock to reach it.
 */
#include "runtime/runtime_diagnostics.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace tarnwick::runtime {

namespace {

std::mutex& diagnosticsHandlerMutex() {
  // Allocated with new and never deleted, so it stays usable while other statics are destroyed at
  // exit; the handler below is kept the same way.
  static std::mutex& mutex = *new std::mutex;
  return mutex;
}

RuntimeDiagnostics::Handler& currentDiagnosticsHandler() {
  static RuntimeDiagnostics::Handler& handler = *new RuntimeDiagnostics::Handler;
  return handler;
}

}  // namespace

RuntimeDiagnostics::Handler RuntimeDiagnostics::setHandler(Handler handler) {
  std::lock_guard lock(diagnosticsHandlerMutex());
  return std::exchange(currentDiagnosticsHandler(), std::move(handler));
}

void RuntimeDiagnostics::handle(const std::string& message) {
  // Calling a copy with the lock released lets a handler call setHandler() itself without
  // deadlock, and a concurrent replacement can't destroy it mid-call.
  Handler handler;
  {
    std::lock_guard lock(diagnosticsHandlerMutex());
    handler = currentDiagnosticsHandler();
  }
  if (handler) {
    handler(message);
  } else {
    defaultHandler(message);
  }
}

void RuntimeDiagnostics::report(UiExecutor& ui, std::string message) {
  ui.post([message = std::move(message)] { handle(message); });
}

void RuntimeDiagnostics::defaultHandler(const std::string& message) {
  std::string line = "\u26A0\uFE0F " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string RuntimeDiagnostics::dropMessage(std::string_view runtimeKind, std::string_view machineName,
                                            std::string_view eventDescription) {
  std::string message;
  message += runtimeKind;
  message += '<';
  message += machineName;
  message += "> dropped '";
  message += eventDescription;
  message += "' sent after teardown() \u2014 ";
  message += "a straggler effect outlived its owner. This is defined behaviour; if unexpected, the ";
  message += "effect body should observe cancellation.";
  return message;
}

std::string unqualifiedTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // Drop the qualification of the outermost name only: "a::(anonymous namespace)::B<c::D>" -> "B<c::D>".
  std::size_t end = name.find('<');
  // In "a::B<c::D>" the '<' is at 4, so the search finds the "::" at 1 and erasing 3 characters
  // leaves "B<c::D>".
  std::size_t cut = name.rfind("::", end == std::string::npos ? std::string::npos : end);
  if (cut != std::string::npos && (end == std::string::npos || cut < end)) name.erase(0, cut + 2);
  return name;
}

}  // namespace tarnwick::runtime
