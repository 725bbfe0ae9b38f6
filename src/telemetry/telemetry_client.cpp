/*
 * Sends accepted events in batches, one batch at a time, through a transport. record() sends at
 * once when idle and queues otherwise; a finished batch comes back through completed(), which
 * starts the next from the queue. Switching off during a send leaves that batch retiring, and a
 * session started meanwhile waits for it to end. Impl takes no lock: its state belongs to the
 * executor's thread, to which sends and completions are posted. The transport has to call done
 * once per batch, since a missing call leaves the queue waiting.
 */
#include "telemetry/telemetry_client.h"

#include <deque>
#include <stop_token>
#include <vector>

namespace tarnwick::telemetry {

namespace {

struct BatchTask {
  std::stop_source stop;
};

struct Retirement {
  runtime::Uuid sessionID;
  std::shared_ptr<BatchTask> task;
};

}  // namespace

struct TelemetryClient::Impl : std::enable_shared_from_this<Impl> {
  enum class Kind { disabled, enabled, retiring, unavailable, stopped };
  enum class Delivery { idle, sending, waitingForRetirement };

  std::string productID;
  TelemetrySchema schema;
  std::shared_ptr<TelemetryTransport> transport;
  runtime::UiExecutor& executor;

  Kind kind = Kind::disabled;
  runtime::Uuid session;                 // enabled
  Delivery delivery = Delivery::idle;    // enabled
  std::shared_ptr<BatchTask> task;       // enabled + sending
  std::optional<Retirement> retirement;  // retiring, or enabled + waitingForRetirement
  std::deque<TelemetryEvent> pending;    // enabled + sending or waitingForRetirement

  Impl(std::string product, TelemetrySchema s, std::shared_ptr<TelemetryTransport> t, runtime::UiExecutor& e)
      : productID(std::move(product)), schema(std::move(s)), transport(std::move(t)), executor(e) {}

  void become(Kind next) {
    kind = next;
    // Leaving enabled drops the unsent events. The retirement survives a change to enabled or
    // retiring, since both may still wait for it.
    if (next != Kind::enabled) {
      delivery = Delivery::idle;
      task.reset();
      pending.clear();
      if (next != Kind::retiring) retirement.reset();
    }
  }

  void setEnabled(bool on) {
    if (on) {
      // Unavailable and stopped cannot be left this way, so a failed start is final for this
      // client.
      if (kind != Kind::disabled && kind != Kind::retiring) return;
      std::optional<Retirement> waiting = kind == Kind::retiring ? retirement : std::nullopt;
      if (productID.empty() || productID.size() > kMaxProductIDBytes) {
        become(Kind::unavailable);
        return;
      }
      try {
        transport->start();
      } catch (...) {
        transport->revokeConsent();
        become(Kind::unavailable);
        return;
      }
      become(Kind::enabled);
      // A fresh id for each session lets completed() tell a late report of an earlier session from
      // its own.
      session = runtime::Uuid::random();
      retirement = waiting;
      delivery = waiting ? Delivery::waitingForRetirement : Delivery::idle;
      return;
    }
    if (kind != Kind::enabled) return;
    switch (delivery) {
      case Delivery::idle:
        become(Kind::disabled);
        break;
      case Delivery::sending: {
        // Session and task are saved first because become() clears task. The stop is only a
        // request: the client stays retiring until completed() sees this id or it is switched on
        // again.
        Retirement r{session, task};
        task->stop.request_stop();
        become(Kind::retiring);
        retirement = std::move(r);
        break;
      }
      case Delivery::waitingForRetirement:
        become(Kind::retiring);
        break;  // keeps the retirement
    }
    transport->revokeConsent();
  }

  void record(const TelemetryEvent& event) {
    if (!schema.accepts(event)) return;
    if (kind != Kind::enabled) return;
    if (delivery == Delivery::idle) {
      begin({event}, {});
      return;
    }
    if (pending.size() >= kMaxPendingEvents) pending.pop_front();
    pending.push_back(event);
  }

  void begin(std::vector<TelemetryEvent> events, std::deque<TelemetryEvent> rest) {
    auto batchTask = std::make_shared<BatchTask>();
    TelemetryBatch batch(productID, std::move(events));
    const runtime::Uuid id = session;
    // Weak, so a batch under way does not keep Impl alive; once Impl is gone the report does
    // nothing. The transport is held strongly and is there when the posted task runs.
    std::weak_ptr<Impl> weak = weak_from_this();
    runtime::UiExecutor* ui = &executor;
    executor.post([weak, ui, batchTask, id, sender = transport, batch = std::move(batch)]() mutable {
      const auto report = [weak, id] {
        if (auto self = weak.lock()) self->completed(id);
      };
      // A stop may arrive between the post and this run. This code is already on the executor, so
      // it reports directly, while done may be called on another thread and posts its report.
      if (batchTask->stop.stop_requested()) {
        report();
        return;
      }
      sender->send(std::move(batch), batchTask->stop.get_token(),
                   [ui, report](std::exception_ptr) { ui->post(report); });  // failures are dropped
    });
    kind = Kind::enabled;
    delivery = Delivery::sending;
    task = std::move(batchTask);
    retirement.reset();
    pending = std::move(rest);
  }

  void nextBatch() {
    if (pending.empty()) {
      delivery = Delivery::idle;
      task.reset();
      retirement.reset();
      return;
    }
    // With a batch limit of 16, 20 queued events would go out as 16, leaving 4 for a later batch.
    const std::size_t count = std::min(pending.size(), kMaxBatchEvents);
    std::vector<TelemetryEvent> events(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count));
    std::deque<TelemetryEvent> rest(pending.begin() + static_cast<std::ptrdiff_t>(count), pending.end());
    begin(std::move(events), std::move(rest));
  }

  void completed(const runtime::Uuid& id) {
    if (kind == Kind::retiring && retirement && retirement->sessionID == id) {
      become(Kind::disabled);
      return;
    }
    if (kind != Kind::enabled) return;
    // Either this session's own batch has ended or the retired one it waited for; a report with
    // any other id is out of date and changes nothing.
    if ((delivery == Delivery::sending && session == id) ||
        (delivery == Delivery::waitingForRetirement && retirement && retirement->sessionID == id)) {
      nextBatch();
    }
  }

  void cancelInFlight() {
    if (task) task->stop.request_stop();
    if (retirement && retirement->task) retirement->task->stop.request_stop();
  }

  void stop() {
    switch (kind) {
      case Kind::stopped:
        return;
      case Kind::disabled:
      case Kind::unavailable:
        break;
      case Kind::retiring:
        cancelInFlight();
        break;
      case Kind::enabled:
        cancelInFlight();
        // Only an enabled client suspends the transport; a retiring one has already called
        // revokeConsent.
        transport->suspend();
        break;
    }
    become(Kind::stopped);
  }

  void tearDown() {
    if (kind == Kind::retiring) cancelInFlight();
    if (kind == Kind::enabled) {
      cancelInFlight();
      transport->suspend();
    }
  }
};

TelemetryClient::TelemetryClient(std::string productID, TelemetrySchema schema,
                                 std::shared_ptr<TelemetryTransport> transport, runtime::UiExecutor& executor)
    : impl_(std::make_shared<Impl>(std::move(productID), std::move(schema), std::move(transport), executor)) {
}

TelemetryClient::~TelemetryClient() {
  if (impl_->executor.isCurrent()) {
    impl_->tearDown();
    return;
  }
  // Moving impl_ into the task keeps the state alive until tearDown() has run on the executor. The
  // executor is picked before the move, as the object of a call is evaluated ahead of its
  // arguments.
  impl_->executor.post([impl = std::move(impl_)] { impl->tearDown(); });
}

TelemetryClient::Status TelemetryClient::status() const {
  switch (impl_->kind) {
    case Impl::Kind::enabled:
      return Status::enabled;
    case Impl::Kind::unavailable:
      return Status::unavailable;
    case Impl::Kind::stopped:
      return Status::stopped;
    case Impl::Kind::disabled:
    case Impl::Kind::retiring:
      return Status::disabled;
  }
  return Status::disabled;
}

void TelemetryClient::setEnabled(bool enabled) { impl_->setEnabled(enabled); }
void TelemetryClient::record(const TelemetryEvent& event) { impl_->record(event); }
void TelemetryClient::stop() { impl_->stop(); }

std::optional<runtime::Uuid> TelemetryClient::sessionID() const {
  // session keeps its last value after switching off, so the kind decides whether there is one.
  if (impl_->kind != Impl::Kind::enabled) return std::nullopt;
  return impl_->session;
}

// Leaves out the events of the batch being sent.
std::size_t TelemetryClient::pendingCount() const { return impl_->pending.size(); }

}  // namespace tarnwick::telemetry
