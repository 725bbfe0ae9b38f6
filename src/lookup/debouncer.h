// Debouncer: runs the last job scheduled after a pause on the UI executor's clock; a job
// scheduled again before its pause ends replaces the waiting one, and cancel() drops it.
// RestoredSelection: the 50 ms pause after which the result list selects the row that
// start-up restored.
//
// Both live on the UI executor (the pause is measured on its steady clock, so tests drive it on
// the manual executor's virtual clock). Destroying one drops its waiting job.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "dict/uuid.h"
#include "runtime/ui_executor.h"

namespace tarnwick::lookup {

class Debouncer {
 public:
  explicit Debouncer(runtime::UiExecutor& ui) : ui_(ui) {}
  ~Debouncer() { cancel(); }
  Debouncer(const Debouncer&) = delete;
  Debouncer& operator=(const Debouncer&) = delete;

  void schedule(std::chrono::steady_clock::duration pause, std::function<void()> job) {
    cancel();
    auto pending = std::make_shared<Pending>();
    pending->job = std::move(job);
    pending_ = pending;
    ui_.postAfter(pause, [pending] {
      if (pending->cancelled) return;
      pending->cancelled = true;
      auto job = std::move(pending->job);
      job();
    });
  }
  void cancel() {
    if (pending_) {
      pending_->cancelled = true;
      pending_->job = nullptr;
    }
    pending_.reset();
  }
  bool isPending() const { return pending_ && !pending_->cancelled; }

 private:
  struct Pending {
    bool cancelled = false;
    std::function<void()> job;
  };
  runtime::UiExecutor& ui_;
  std::shared_ptr<Pending> pending_;
};

class RestoredSelection {
 public:
  static constexpr std::chrono::milliseconds kDelay{50};

  explicit RestoredSelection(runtime::UiExecutor& ui) : debouncer_(ui) {}

  // Holds `row` as the pending restored selection and, 50 ms later, clears it and calls
  // apply(row) (the list scrolls the row to the centre and selects it without treating the
  // selection as the user's). A later schedule replaces a waiting one.
  void schedule(dict::Uuid row, std::function<void(const dict::Uuid&)> apply) {
    pending_ = row;
    debouncer_.schedule(kDelay, [this, row, apply = std::move(apply)] {
      pending_.reset();
      apply(row);
    });
  }
  void cancel() {
    pending_.reset();
    debouncer_.cancel();
  }
  const std::optional<dict::Uuid>& pending() const { return pending_; }

 private:
  Debouncer debouncer_;
  std::optional<dict::Uuid> pending_;
};

}  // namespace tarnwick::lookup
