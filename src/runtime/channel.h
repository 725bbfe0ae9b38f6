// Channel<T>: an ordered stream of values from producers to one consumer, across threads.
//
// A Channel is a shared handle: copies refer to the same stream; any copy may produce or
// consume. Buffering is unbounded, or "keep newest N": when N values are waiting and another is
// sent, the oldest waiting value is dropped. The stream ends in one of two ways, whichever
// comes first, and then stays ended:
//   - the producer finishes it, normally or with an error (std::exception_ptr): values already
//     buffered are still received; after them receive() rethrows the error once, then returns
//     nothing;
//   - the consumer cancels it: buffered values are dropped and receive() returns nothing.
// After the end, send() drops its value and returns false. The termination callback runs once,
// on the thread that ended the stream, outside any lock; set after the end, it runs at once.
// A consumer that must not block a thread (one living on the UI executor) sets an arrival
// callback instead of calling receive(): it is told after every buffered value and once at the
// end, and then drains with tryReceive().
// Every operation is thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace tarnwick::runtime {

struct BufferingPolicy {
  std::optional<std::size_t> newest;  // no value: unbounded

  static BufferingPolicy unbounded() { return {}; }
  // REQUIRES: n >= 1.
  static BufferingPolicy bufferingNewest(std::size_t n) { return {n < 1 ? 1 : n}; }
};

enum class ChannelTermination { finished, cancelled };

template <class T>
class Channel {
 public:
  using OnTermination = std::function<void(ChannelTermination)>;
  using OnArrival = std::function<void()>;

  explicit Channel(BufferingPolicy policy = BufferingPolicy::unbounded())
      : shared_(std::make_shared<Shared>()) {
    shared_->policy = policy;
  }

  // Buffers `value` for the consumer. False (and the value dropped) once the stream has ended.
  bool send(T value) const {
    std::shared_ptr<const OnArrival> arrival;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->ended) return false;
      shared_->buffer.push_back(std::move(value));
      if (shared_->policy.newest && shared_->buffer.size() > *shared_->policy.newest) shared_->buffer.pop_front();
      arrival = shared_->onArrival;
    }
    shared_->changed.notify_all();
    if (arrival) (*arrival)();
    return true;
  }

  void finish() const { end(ChannelTermination::finished, nullptr); }
  void finish(std::exception_ptr error) const { end(ChannelTermination::finished, std::move(error)); }
  // The consumer stops: buffered values are dropped.
  void cancel() const { end(ChannelTermination::cancelled, nullptr); }

  // Blocks for the next value. Nothing once the stream has ended and is drained; rethrows a
  // finishing error once, after the buffered values.
  std::optional<T> receive() const { return receive(std::stop_token{}); }

  // As receive(), and also returns nothing as soon as `stop` is requested.
  std::optional<T> receive(std::stop_token stop) const {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, stop, [this] { return !shared_->buffer.empty() || shared_->ended; });
    return takeLocked();
  }

  // The next value if one is buffered; never blocks. Rethrows a finishing error as receive().
  std::optional<T> tryReceive() const {
    std::unique_lock lock(shared_->mutex);
    return takeLocked();
  }

  void onTermination(OnTermination callback) const {
    std::optional<ChannelTermination> endedAs;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->ended) {
        if (!shared_->terminationCalled) {
          shared_->terminationCalled = true;
          endedAs = shared_->endedAs;
        }
      } else {
        shared_->onTermination = std::move(callback);
      }
    }
    if (endedAs && callback) callback(*endedAs);
  }

  // Called after every value that send() buffers and once when the stream ends, on the thread
  // that sent or ended it, outside any lock; it must not block. Set while values wait or after
  // the end, it is called once at once. Replaces an earlier callback; null removes it.
  void onArrival(OnArrival callback) const {
    auto shared = callback ? std::make_shared<const OnArrival>(std::move(callback)) : nullptr;
    bool callNow = false;
    {
      std::lock_guard lock(shared_->mutex);
      if (!shared_->ended) shared_->onArrival = shared;
      callNow = shared && (!shared_->buffer.empty() || shared_->ended);
    }
    if (callNow) (*shared)();
  }

  bool isEnded() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->ended;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable_any changed;
    BufferingPolicy policy;
    std::deque<T> buffer;
    bool ended = false;
    ChannelTermination endedAs = ChannelTermination::finished;
    std::exception_ptr error;
    OnTermination onTermination;
    bool terminationCalled = false;
    std::shared_ptr<const OnArrival> onArrival;
  };

  std::optional<T> takeLocked() const {
    if (!shared_->buffer.empty()) {
      std::optional<T> value(std::move(shared_->buffer.front()));
      shared_->buffer.pop_front();
      return value;
    }
    if (shared_->error) std::rethrow_exception(std::exchange(shared_->error, nullptr));
    return std::nullopt;
  }

  void end(ChannelTermination how, std::exception_ptr error) const {
    OnTermination callback;
    std::shared_ptr<const OnArrival> arrival;
    std::deque<T> dropped;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->ended) return;
      arrival = std::move(shared_->onArrival);
      shared_->onArrival = nullptr;
      shared_->ended = true;
      shared_->endedAs = how;
      shared_->error = std::move(error);
      if (how == ChannelTermination::cancelled) dropped.swap(shared_->buffer);
      if (shared_->onTermination) {
        callback = std::move(shared_->onTermination);
        shared_->onTermination = nullptr;
        shared_->terminationCalled = true;
      }
    }
    shared_->changed.notify_all();
    if (callback) callback(how);
    if (arrival) (*arrival)();
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace tarnwick::runtime
