/*
 * Checks that EngineSignal brings changes of an Observable and values of a Channel to a callback
 * on the Qt application's thread. The callback is handed no value and reads the source itself.
 * Deliveries after the one made by bind are queued, so each test must run the event loop before it
 * counts them. The receiver's lifetime bounds the subscription.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>

#include "qt_test_support.h"
#include "runtime/channel.h"
#include "runtime/observable.h"
#include "ui/engine_signal.h"

namespace tarnwick::ui {
namespace {

using testing::waitFor;

TEST(EngineSignal, ObservableChangesFromAThreadReachTheUiThreadAndTheLatestValueIsRead) {
  runtime::Observable<int> value{0};
  QObject receiver;
  int shown = -1;
  int deliveries = 0;
  bool offThread = false;
  EngineSignal::of(value, &receiver)->bind(&receiver, [&] {
    // Or-ed together so that one delivery on a wrong thread is not hidden by later right ones.
    offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
    shown = value.get();
    ++deliveries;
  });
  EXPECT_EQ(shown, 0) << "bind shows the current value at once";
  std::thread producer([&] {
    for (int i = 1; i <= 200; ++i) value.set(i);
  });
  producer.join();
  ASSERT_TRUE(waitFor([&] { return shown == 200; }));
  EXPECT_FALSE(offThread);
  // One call from bind plus at most one for each of the 200 changes.
  EXPECT_LE(deliveries, 201) << "bursts are delivered as one signal at most per change";
}

TEST(EngineSignal, ASignalIsNeverDeliveredInsideThePublishersCall) {
  runtime::Observable<int> value{0};
  QObject receiver;
  int calls = 0;
  EngineSignal::of(value, &receiver)->bind(&receiver, [&] { ++calls; });
  value.set(1);
  EXPECT_EQ(calls, 1) << "only the call of bind; the change is queued";
  ASSERT_TRUE(waitFor([&] { return calls == 2; }));
}

TEST(EngineSignal, DestroyingItUnsubscribesAndDropsWhatIsQueued) {
  runtime::Observable<int> value{0};
  int calls = 0;
  {
    QObject receiver;
    EngineSignal::of(value, &receiver)->bind(&receiver, [&] { ++calls; });
    value.set(1);  // queued, then dropped with the receiver
  }
  value.set(2);
  // Without this turn of the event loop a delivery left in the queue could not run, and the count
  // would prove nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
}

TEST(EngineSignal, ChannelValuesFromAThreadAreDrainedOnTheUiThreadAndItsEndCancelsTheStream) {
  runtime::Channel<int> channel;
  std::vector<int> received;
  auto receiver = std::make_unique<QObject>();
  // Receives until the channel is empty, since one signal may stand for several values.
  EngineSignal::of(channel, receiver.get())->bind(receiver.get(), [&] {
    while (const auto v = channel.tryReceive()) received.push_back(*v);
  });
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) channel.send(i);
  });
  producer.join();
  ASSERT_TRUE(waitFor([&] { return received.size() == 100; }));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(received[i], i);
  receiver.reset();
  EXPECT_TRUE(channel.isEnded()) << "the consumer went: the stream is cancelled";
  EXPECT_FALSE(channel.send(1));
}

}  // namespace
}  // namespace tarnwick::ui
