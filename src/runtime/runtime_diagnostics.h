// RuntimeDiagnostics: where the runtimes report events dropped after teardown.
//
// The handler is called on the UI executor. The default writes one line to standard output:
// "⚠️ " (U+26A0 U+FE0F and a space), the message, a line break. Tests may replace it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <typeinfo>

#include <fmt/format.h>

#include "runtime/ui_executor.h"

namespace tarnwick::runtime {

class RuntimeDiagnostics {
 public:
  using Handler = std::function<void(const std::string& message)>;

  // Replaces the handler (an empty one restores the default); returns the previous one.
  // Thread-safe.
  static Handler setHandler(Handler handler);
  // Calls the handler now, on the calling thread (the UI thread).
  static void handle(const std::string& message);
  // Hands the message to the handler from any thread, through a job on `ui`.
  static void report(UiExecutor& ui, std::string message);
  static void defaultHandler(const std::string& message);

  // "<Kind><MachineName>> dropped '<event>' sent after teardown() — …"
  static std::string dropMessage(std::string_view runtimeKind, std::string_view machineName,
                                 std::string_view eventDescription);
};

// The type's name without namespace qualification ("Counter" for a::b::Counter<int> gives
// "Counter<int>").
std::string unqualifiedTypeName(const std::type_info& type);

// An event's text in diagnostics: fmt's formatting when the type has one, else its type name.
template <class T>
std::string describeValue(const T& value) {
  if constexpr (fmt::is_formattable<T>::value) {
    return fmt::format("{}", value);
  } else {
    return unqualifiedTypeName(typeid(T));
  }
}

}  // namespace tarnwick::runtime
