// Machines and helpers shared by the runtime tests.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "gate.h"
#include "runtime/effect.h"

namespace tarnwick::runtime::testing {

using tarnwick::testing::Gate;

// A machine whose step is given by the test.
template <class S, class E>
struct LambdaMachine {
  using State = S;
  using Event = E;
  std::function<Effect<E>(S&, const E&)> step;
  Effect<E> reduce(S& state, const E& event) const { return step(state, event); }
};

struct Note {
  std::string name;
  int n = 0;
  friend bool operator==(const Note&, const Note&) = default;
};

// List payloads in test states live as std::shared_ptr<const std::vector<T>>, the way states
// hold every large payload (see runtime.h): copying the state copies a pointer, == compares
// the list's identity, and a change builds a new list.
template <class T>
using SharedList = std::shared_ptr<const std::vector<T>>;

// The empty list every default state starts from, so that default states compare equal.
template <class T>
SharedList<T> emptyList() {
  static const SharedList<T> empty = std::make_shared<const std::vector<T>>();
  return empty;
}

// A new list: `list` followed by `item`.
template <class T>
SharedList<T> appended(const SharedList<T>& list, T item) {
  auto next = std::make_shared<std::vector<T>>(*list);
  next->push_back(std::move(item));
  return next;
}

// State that records every event it was reduced with.
struct Journal {
  SharedList<std::string> names = emptyList<std::string>();
  int value = 0;

  const std::vector<std::string>& seen() const { return *names; }
  void record(std::string name) { names = appended(names, std::move(name)); }
  friend bool operator==(const Journal&, const Journal&) = default;
};

using JournalMachine = LambdaMachine<Journal, Note>;

}  // namespace tarnwick::runtime::testing
