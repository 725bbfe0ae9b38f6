// EffectBag<Event>: turns effects into running tasks and keeps the handles of those still
// registered, by identifier, so that they can be cancelled by identifier, by scope or all at
// once.
//
// Its owner (a runtime) says how to start a task (`launch`, called synchronously during
// perform) and how to deliver an event a task reports (`deliver`, kept inside the Send handles).
// A task is registered from the end of the perform that started it until its owner retires it
// after the body has ended, or until it is cancelled through the bag, whichever comes first;
// cancelling a task only asks it to stop and forgets it at once.
//
// An exception escaping a body is caught inside the task and reported through the
// uncaught-job-error hook (job_errors.h) as coming from "effect body of <owner>"; the task then
// ends as if the body had returned, so its owner retires it as usual.
//
// Not thread-safe: used only on its owner's executor. The Send handles it makes are used from
// the tasks, on any thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/effect.h"
#include "runtime/effect_id.h"
#include "runtime/job_errors.h"
#include "runtime/task_pool.h"
#include "runtime/uuid.h"

namespace tarnwick::runtime {

template <class Event>
class EffectBag {
 public:
  // Called from a task with an event and the task's stop token; blocks until the owner took the
  // event in, or returns early once the token asks to stop.
  using Deliver = std::function<void(Event, std::stop_token)>;
  using TaskBody = std::function<void(std::stop_token)>;
  // Starts `body` as a task and returns its handle; the task retires (id, token) when done.
  using Launch = std::function<TaskHandle(const std::optional<EffectID>& id, const Uuid& token, TaskBody body)>;

  // `owner` names the runtime in error reports ("Runtime<Search>").
  explicit EffectBag(std::string owner = {})
      : where_(std::make_shared<const std::string>(owner.empty() ? std::string("effect body")
                                                                 : "effect body of " + owner)) {}
  EffectBag(const EffectBag&) = delete;
  EffectBag& operator=(const EffectBag&) = delete;

  void perform(const Effect<Event>& effect, const Deliver& deliver, const Launch& launch) {
    using E = Effect<Event>;
    std::visit(
        [&](const auto& op) {
          using Op = std::decay_t<decltype(op)>;
          if constexpr (std::is_same_v<Op, typename E::Run>) {
            startRun(op, deliver, launch);
          } else if constexpr (std::is_same_v<Op, typename E::Merge>) {
            for (const auto& child : op.effects) perform(child, deliver, launch);
          } else if constexpr (std::is_same_v<Op, typename E::Cancel>) {
            cancel(op.id);
          } else if constexpr (std::is_same_v<Op, typename E::CancelScope>) {
            std::vector<EffectID> members;
            for (const auto& [id, group] : tasks_) {
              if (id.belongsTo(op.scope)) members.push_back(id);
            }
            for (const auto& id : members) cancel(id);
          }
        },
        effect.operation());
  }

  void cancelAll() {
    auto tasks = std::move(tasks_);
    auto anonymous = std::move(anonymous_);
    tasks_.clear();
    anonymous_.clear();
    for (const auto& [id, group] : tasks) {
      for (const auto& [token, handle] : group) handle.cancel();
    }
    for (const auto& [token, handle] : anonymous) handle.cancel();
  }

  // Forgets a finished task. A token that is not registered (the task was cancelled) changes
  // nothing, so newer tasks under a reused identifier stay.
  void retire(const std::optional<EffectID>& id, const Uuid& token) {
    if (!id) {
      anonymous_.erase(token);
      return;
    }
    auto entry = tasks_.find(*id);
    if (entry == tasks_.end()) return;
    entry->second.erase(token);
    if (entry->second.empty()) tasks_.erase(entry);
  }

  std::size_t count() const {
    std::size_t n = anonymous_.size();
    for (const auto& [id, group] : tasks_) n += group.size();
    return n;
  }
  bool isEmpty() const { return tasks_.empty() && anonymous_.empty(); }

 private:
  using Group = std::unordered_map<Uuid, TaskHandle>;

  void startRun(const typename Effect<Event>::Run& run, const Deliver& deliver, const Launch& launch) {
    if (run.id && run.cancelInFlight) cancel(*run.id);
    Uuid token = Uuid::random();
    auto shared = std::make_shared<const Deliver>(deliver);
    TaskBody body = [body = run.body, shared, where = where_](std::stop_token stop) {
      try {
        (*body)(Send<Event>(shared, stop), stop);
      } catch (...) {
        reportUncaughtJobError(std::current_exception(), *where);
      }
    };
    TaskHandle handle = launch(run.id, token, std::move(body));
    if (run.id) {
      tasks_[*run.id].emplace(token, std::move(handle));
    } else {
      anonymous_.emplace(token, std::move(handle));
    }
  }

  void cancel(const EffectID& id) {
    auto entry = tasks_.find(id);
    if (entry == tasks_.end()) return;
    Group group = std::move(entry->second);
    tasks_.erase(entry);
    for (const auto& [token, handle] : group) handle.cancel();
  }

  std::shared_ptr<const std::string> where_;  // shared with the task bodies
  std::unordered_map<EffectID, Group> tasks_;
  Group anonymous_;
};

}  // namespace tarnwick::runtime
