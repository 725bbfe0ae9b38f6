#include "indexes/index_write_gate.h"

#include <algorithm>
#include <utility>

namespace tarnwick::library {

struct IndexWriteGate::Waiter {
  enum class State {
    waiting,  // in its key's line (or about to join it)
    granted,  // a ticket's key has come and waits to be taken
    taken,    // the grant is out
    dropped,  // left the line before the key came
  };

  Waiter(std::string key, Granted callback) : key(std::move(key)), callback(std::move(callback)) {}

  const std::string key;
  State state = State::waiting;
  std::condition_variable_any changed;  // a ticket's waits
  Granted callback;                     // an asynchronous waiter's answer
  std::optional<std::stop_callback<std::function<void()>>> onStop;
};

IndexWriteGate& IndexWriteGate::shared() {
  static IndexWriteGate* const gate = new IndexWriteGate();  // never destroyed: grants may outlive main
  return *gate;
}

bool IndexWriteGate::grantOrQueueLocked(const WaiterPtr& waiter) {
  if (held_.insert(waiter->key).second) return true;
  waiters_[waiter->key].push_back(waiter);
  return false;
}

bool IndexWriteGate::dropLocked(const WaiterPtr& waiter) {
  if (waiter->state != Waiter::State::waiting) return false;
  waiter->state = Waiter::State::dropped;
  const auto line = waiters_.find(waiter->key);
  if (line != waiters_.end()) {
    auto& queue = line->second;
    queue.erase(std::remove(queue.begin(), queue.end(), waiter), queue.end());
    if (queue.empty()) waiters_.erase(line);
  }
  return true;
}

void IndexWriteGate::acquire(std::string key, std::stop_token stop, Granted granted) {
  auto waiter = std::make_shared<Waiter>(std::move(key), std::move(granted));
  if (stop.stop_possible()) {
    // Runs at once, inside this constructor, when stop was already requested.
    waiter->onStop.emplace(stop, [this, weak = std::weak_ptr<Waiter>(waiter)] {
      const WaiterPtr self = weak.lock();
      if (!self) return;
      Granted callback;
      {
        std::lock_guard lock(mutex_);
        if (!dropLocked(self)) return;
        callback = std::move(self->callback);
      }
      deliver(std::move(callback), std::nullopt);
    });
  }
  Granted callback;
  {
    std::lock_guard lock(mutex_);
    if (waiter->state == Waiter::State::dropped) return;
    if (!grantOrQueueLocked(waiter)) return;
    waiter->state = Waiter::State::taken;
    callback = std::move(waiter->callback);
  }
  waiter->onStop.reset();
  deliver(std::move(callback), Grant(this, waiter->key));
}

IndexWriteGate::Ticket IndexWriteGate::enqueue(std::string key) {
  auto waiter = std::make_shared<Waiter>(std::move(key), nullptr);
  std::lock_guard lock(mutex_);
  if (grantOrQueueLocked(waiter)) waiter->state = Waiter::State::granted;
  return Ticket(this, std::move(waiter));
}

std::optional<IndexWriteGate::Grant> IndexWriteGate::acquireBlocking(std::string key, std::stop_token stop) {
  return enqueue(std::move(key)).wait(std::move(stop));
}

bool IndexWriteGate::isHeld(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return held_.count(key) != 0;
}

std::size_t IndexWriteGate::waiterCount(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto line = waiters_.find(key);
  return line == waiters_.end() ? 0 : line->second.size();
}

void IndexWriteGate::release(const std::string& key) {
  WaiterPtr next;
  Granted callback;
  {
    std::lock_guard lock(mutex_);
    const auto line = waiters_.find(key);
    if (line == waiters_.end()) {
      held_.erase(key);
      return;
    }
    next = std::move(line->second.front());
    line->second.pop_front();
    if (line->second.empty()) waiters_.erase(line);
    // The key stays held: it passes to `next` without ever being free.
    if (!next->callback) {
      next->state = Waiter::State::granted;
      next->changed.notify_all();
      return;
    }
    next->state = Waiter::State::taken;
    callback = std::move(next->callback);
  }
  next->onStop.reset();  // waits for a stop callback running elsewhere, which finds the waiter taken
  deliver(std::move(callback), Grant(this, key));
}

void IndexWriteGate::deliver(Granted callback, std::optional<Grant> grant) {
  using Pending = std::deque<std::pair<Granted, std::optional<Grant>>>;
  thread_local Pending* pending = nullptr;
  if (pending != nullptr) {  // inside a callback on this thread: run after it, not within it
    pending->emplace_back(std::move(callback), std::move(grant));
    return;
  }
  Pending queue;
  pending = &queue;
  queue.emplace_back(std::move(callback), std::move(grant));
  while (!queue.empty()) {
    auto [next, nextGrant] = std::move(queue.front());
    queue.pop_front();
    try {
      if (next) next(std::move(nextGrant));
    } catch (...) {
      // A callback must not throw. If one does, the grant it was given has been released while
      // the exception left it, and the gate goes on serving the line.
    }
  }
  pending = nullptr;
}

// Grant

IndexWriteGate::Grant::Grant(Grant&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), key_(std::move(other.key_)) {}

IndexWriteGate::Grant& IndexWriteGate::Grant::operator=(Grant&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::exchange(other.gate_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

IndexWriteGate::Grant::~Grant() { release(); }

void IndexWriteGate::Grant::release() {
  if (IndexWriteGate* gate = std::exchange(gate_, nullptr)) gate->release(key_);
}

// Ticket

IndexWriteGate::Ticket::Ticket(Ticket&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), waiter_(std::move(other.waiter_)) {}

IndexWriteGate::Ticket& IndexWriteGate::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    abandon();
    gate_ = std::exchange(other.gate_, nullptr);
    waiter_ = std::move(other.waiter_);
  }
  return *this;
}

IndexWriteGate::Ticket::~Ticket() { abandon(); }

void IndexWriteGate::Ticket::abandon() noexcept {
  if (!waiter_ || gate_ == nullptr) return;
  bool passOn = false;
  {
    std::lock_guard lock(gate_->mutex_);
    if (waiter_->state == Waiter::State::granted) {
      waiter_->state = Waiter::State::taken;
      passOn = true;
    } else {
      gate_->dropLocked(waiter_);
    }
  }
  if (passOn) gate_->release(waiter_->key);
  waiter_.reset();
}

std::optional<IndexWriteGate::Grant> IndexWriteGate::Ticket::wait(std::stop_token stop) {
  if (!waiter_) return std::nullopt;
  std::unique_lock lock(gate_->mutex_);
  waiter_->changed.wait(lock, stop, [this] { return waiter_->state != Waiter::State::waiting; });
  if (waiter_->state == Waiter::State::granted) {
    waiter_->state = Waiter::State::taken;
    return Grant(gate_, waiter_->key);
  }
  gate_->dropLocked(waiter_);  // stop came first
  return std::nullopt;
}

std::optional<IndexWriteGate::Grant> IndexWriteGate::Ticket::tryTake() {
  if (!waiter_) return std::nullopt;
  std::lock_guard lock(gate_->mutex_);
  if (waiter_->state != Waiter::State::granted) return std::nullopt;
  waiter_->state = Waiter::State::taken;
  return Grant(gate_, waiter_->key);
}

}  // namespace tarnwick::library
