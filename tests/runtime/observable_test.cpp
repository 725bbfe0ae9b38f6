/*
 * Covers a value that tells its subscribers about changes, and the token that keeps a subscription
 * alive. A subscriber is called once on subscribing and then for each set() that really changes
 * the value, on the thread that called set().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "runtime/observable.h"

namespace tarnwick::runtime {
namespace {

TEST(Observable, SubscriberSeesCurrentValueThenEveryChange) {
  Observable<std::string> title("start");
  std::vector<std::string> seen;
  Subscription subscription = title.subscribe([&](const std::string& value) { seen.push_back(value); });
  title.set("a");
  title.set("a");  // unchanged: no notification
  title.set("b");
  EXPECT_EQ(seen, (std::vector<std::string>{"start", "a", "b"}));
  EXPECT_EQ(title.get(), "b");
}

TEST(Observable, DestroyingTheTokenUnsubscribes) {
  Observable<int> value(0);
  int calls = 0;
  {
    Subscription subscription = value.subscribe([&](int) { ++calls; });
    value.set(1);
  }
  value.set(2);
  // One call on subscribing and one for set(1); set(2) came after the token had gone.
  EXPECT_EQ(calls, 2);

  Subscription moved;
  {
    Subscription inner = value.subscribe([&](int) { ++calls; });
    moved = std::move(inner);  // the moved-from token going away must not unsubscribe
  }
  value.set(3);
  // The second subscription adds its first call and the one for set(3): 2 + 2 = 4.
  EXPECT_EQ(calls, 4);
}

TEST(Observable, NotifiesOnThePublishersThreadAndStopsAfterCancelAcrossThreads) {
  Observable<int> value(0);
  std::atomic<int> lastSeen = -1;
  std::atomic<bool> onPublisher = true;
  std::thread::id publisherId;
  std::atomic<bool> idKnown = false;
  Subscription subscription = value.subscribe([&](int v) {
    // The id is not known until the thread has been created, so calls made before idKnown is set
    // are not judged.
    if (idKnown && std::this_thread::get_id() != publisherId) onPublisher = false;
    lastSeen = v;
  });
  std::jthread publisher([&] {
    for (int i = 1; i <= 2000; ++i) value.set(i);
  });
  publisherId = publisher.get_id();
  idKnown = true;
  subscription.cancel();  // may race with set(); afterwards the subscriber never runs again
  // Read after cancel() has returned, so later sets by the publisher must leave it as it is.
  int frozen = lastSeen.load();
  publisher.join();
  EXPECT_EQ(lastSeen.load(), frozen);
  EXPECT_TRUE(onPublisher);
}

}  // namespace
}  // namespace tarnwick::runtime
