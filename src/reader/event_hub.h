// ReaderActivityHub and ReaderDiagnosticHub: one design, two event types. Each subscriber gets a
// stream of its own (a runtime::Channel) that keeps the newest N unread events: a subscriber
// that does not read loses its oldest buffered events, never blocks the sender and holds at most
// N (32 activities, 100 diagnostic events).
//
// events() makes a new subscription; emit() hands one event to every current subscriber and
// never waits. A subscriber receives only events emitted after it subscribed. When a consumer
// cancels its channel, it is removed from the hub by a job posted to the UI executor. When the
// hub is destroyed, every stream is finished: its consumer still receives what is buffered, then
// the stream ends.
//
// Threading: the hub lives on the UI executor; events(), emit() and destruction run there.
// Consumers read their channels on any thread. REQUIRES: the executor outlives the hub.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "reader/reader_events.h"
#include "runtime/channel.h"
#include "runtime/ui_executor.h"

namespace tarnwick::reader {

template <class Event, std::size_t Newest>
class EventHub {
 public:
  static constexpr std::size_t kBufferLimit = Newest;

  explicit EventHub(runtime::UiExecutor& ui) : ui_(ui), core_(std::make_shared<Core>()) {}

  ~EventHub() {
    auto subscribers = std::move(core_->subscribers);
    core_.reset();  // the removal jobs posted by the terminations below find the hub gone
    for (auto& [key, channel] : subscribers) channel.finish();
  }

  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  runtime::Channel<Event> events() {
    runtime::Channel<Event> channel(runtime::BufferingPolicy::bufferingNewest(Newest));
    const std::uint64_t key = core_->nextKey++;
    core_->subscribers.emplace(key, channel);
    channel.onTermination([weak = std::weak_ptr<Core>(core_), ui = &ui_, key](runtime::ChannelTermination) {
      ui->post([weak, key] {
        if (auto core = weak.lock()) core->subscribers.erase(key);
      });
    });
    return channel;
  }

  void emit(const Event& event) {
    for (const auto& [key, channel] : core_->subscribers) channel.send(event);
  }

  // Subscriptions not yet removed (a cancelled one stays until the UI executor ran its removal).
  std::size_t subscriberCount() const { return core_->subscribers.size(); }

 private:
  struct Core {
    std::map<std::uint64_t, runtime::Channel<Event>> subscribers;
    std::uint64_t nextKey = 0;
  };

  runtime::UiExecutor& ui_;
  std::shared_ptr<Core> core_;
};

using ReaderActivityHub = EventHub<ReaderActivity, 32>;
using ReaderDiagnosticHub = EventHub<ReaderDiagnosticEvent, 100>;

}  // namespace tarnwick::reader
