// IndexWriteGate: the one process-wide gate that makes writers of index files take turns.
//
// A writer acquires a key — the path of the index folder or database file it is about to
// change — before it touches the files and holds a Grant while it works; destroying the Grant
// releases the key. A busy key is handed to its waiters strictly first in, first out, in the
// order in which they joined its line, directly from holder to waiter, so no newcomer slips in
// between. Writers of different keys never wait for each other. Keys are opaque text compared
// exactly; holding a folder and one of its files are two keys, so that nesting does not wait on
// itself. The gate is not re-entrant: a holder must not acquire a key it holds.
//
// Three ways to wait, for three kinds of caller:
//   - acquire(key, stop, granted): asynchronous, for builds and mutations started from the UI
//     thread or an executor. `granted` is called once, with a Grant when the key is handed over
//     (at once on the calling thread when it is free, else on the thread whose release handed
//     it over), or with nothing when `stop` is requested first. Keep it short: post real work.
//     An acquire made inside such a callback answers after that callback has returned (answers
//     on one thread never nest), so a callback must not block waiting for another answer.
//   - enqueue(key) gives a Ticket, a place in the line taken at once; ticket.wait(stop) blocks
//     a pool thread until the key arrives or `stop` is requested.
//   - acquireBlocking(key, stop): enqueue and wait in one.
// A waiter that is dropped — its ticket destroyed, or its stop requested before the key came —
// leaves the line at once and never keeps the key busy; a key handed to a ticket that is then
// destroyed without taking it passes on to the next waiter.
//
// Thread-safe. The gate must outlive its tickets and grants; shared() lives for the process.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tarnwick::library {

class IndexWriteGate {
 public:
  class Grant;
  class Ticket;
  using Granted = std::function<void(std::optional<Grant>)>;

  IndexWriteGate() = default;
  IndexWriteGate(const IndexWriteGate&) = delete;
  IndexWriteGate& operator=(const IndexWriteGate&) = delete;

  static IndexWriteGate& shared();

  void acquire(std::string key, std::stop_token stop, Granted granted);
  Ticket enqueue(std::string key);
  std::optional<Grant> acquireBlocking(std::string key, std::stop_token stop = {});

  // For diagnostics and tests: whether `key` is held, and how many wait for it.
  bool isHeld(const std::string& key) const;
  std::size_t waiterCount(const std::string& key) const;

 private:
  struct Waiter;
  using WaiterPtr = std::shared_ptr<Waiter>;

  // Under mutex_: the key becomes held by `waiter` at once when free, else `waiter` joins its line.
  bool grantOrQueueLocked(const WaiterPtr& waiter);
  // Under mutex_: takes `waiter` out of its line when it still waits. True when it did.
  bool dropLocked(const WaiterPtr& waiter);
  // Hands `key` to the next waiter or frees it.
  void release(const std::string& key);
  // Runs an asynchronous waiter's callback, queued per thread so that a chain of callbacks that
  // release at once does not nest.
  static void deliver(Granted callback, std::optional<Grant> grant);

  mutable std::mutex mutex_;
  std::unordered_set<std::string> held_;
  std::unordered_map<std::string, std::deque<WaiterPtr>> waiters_;
};

// Holds a key; releases it when destroyed or on release(). Movable, not copyable.
class IndexWriteGate::Grant {
 public:
  Grant(Grant&& other) noexcept;
  Grant& operator=(Grant&& other) noexcept;
  Grant(const Grant&) = delete;
  Grant& operator=(const Grant&) = delete;
  ~Grant();

  const std::string& key() const noexcept { return key_; }
  // Releases now (the key passes to its next waiter). Nothing on a released or moved-from grant.
  void release();

 private:
  friend class IndexWriteGate;
  Grant(IndexWriteGate* gate, std::string key) : gate_(gate), key_(std::move(key)) {}
  IndexWriteGate* gate_;
  std::string key_;
};

// A place in a key's line. Movable, not copyable. Destroying a ticket that still waits leaves
// the line; destroying one whose key came but was not taken passes the key on.
class IndexWriteGate::Ticket {
 public:
  Ticket(Ticket&& other) noexcept;
  Ticket& operator=(Ticket&& other) noexcept;
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket();

  // Blocks until the key is handed to this ticket (the grant) or `stop` is requested first
  // (nothing; the ticket has then left the line). Once taken, later calls give nothing.
  std::optional<Grant> wait(std::stop_token stop = {});
  // The grant when the key has already come; never blocks.
  std::optional<Grant> tryTake();

 private:
  friend class IndexWriteGate;
  Ticket(IndexWriteGate* gate, WaiterPtr waiter) : gate_(gate), waiter_(std::move(waiter)) {}
  void abandon() noexcept;
  IndexWriteGate* gate_;
  WaiterPtr waiter_;
};

}  // namespace tarnwick::library
