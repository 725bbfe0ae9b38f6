// Machines and helpers shared by the runtime tests.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/effect.h"

namespace tarnwick::runtime::testing {

// A gate that effect bodies wait at until the test opens it, or until their task is cancelled.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // True when opened, false when `stop` was requested first.
  bool wait(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  bool open_ = false;
};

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

// State that records every event it was reduced with.
struct Journal {
  std::vector<std::string> seen;
  int value = 0;
  friend bool operator==(const Journal&, const Journal&) = default;
};

using JournalMachine = LambdaMachine<Journal, Note>;

}  // namespace tarnwick::runtime::testing
