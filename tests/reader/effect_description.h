// A short text for an effect, so that machine tables can say which effect they expect.
#pragma once

#include <string>
#include <variant>

#include "runtime/effect.h"

namespace tarnwick::reader::testing {

template <class Event>
std::string describe(const runtime::Effect<Event>& effect) {
  using E = runtime::Effect<Event>;
  const auto& op = effect.operation();
  if (std::holds_alternative<typename E::None>(op)) return "none";
  if (const auto* run = std::get_if<typename E::Run>(&op)) {
    return run->id ? (run->cancelInFlight ? "run(id, cancel in flight)" : "run(id)") : "run";
  }
  if (std::holds_alternative<typename E::Cancel>(op)) return "cancel(id)";
  return "other";
}

}  // namespace tarnwick::reader::testing
