/*
 * Pins down a channel that carries values from producers to a consumer: which values stay
 * buffered, how the stream ends and what each side sees then. It ends once, either by finish,
 * which still hands over what is buffered, or by cancel, which drops it. A consumer can block in
 * receive or poll with tryReceive, for instance from the arrival callback. The last two tests use
 * threads; the others make every call on one thread, so their results are fixed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "runtime/channel.h"

namespace tarnwick::runtime {
namespace {

// Takes what waits now and stops at the first empty answer. It does not need the channel to be
// finished.
std::vector<int> drain(const Channel<int>& channel) {
  std::vector<int> values;
  while (auto value = channel.tryReceive()) values.push_back(*value);
  return values;
}

TEST(Channel, BufferingPolicyDecidesWhichValuesWait) {
  struct Case {
    BufferingPolicy policy;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {BufferingPolicy::unbounded(), {1, 2, 3, 4, 5}},
      {BufferingPolicy::bufferingNewest(2), {4, 5}},
      {BufferingPolicy::bufferingNewest(1), {5}},
  };
  for (const auto& c : cases) {
    Channel<int> channel(c.policy);
    // send returns true even when the policy drops an older value to make room. With
    // bufferingNewest(2), sending 3 drops 1, sending 4 drops 2 and sending 5 drops 3, which leaves
    // {4, 5}.
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(channel.send(i));
    EXPECT_EQ(drain(channel), c.expected);
  }
}

TEST(Channel, FinishWithErrorDeliversBufferedValuesThenTheErrorOnce) {
  Channel<int> channel;
  std::optional<ChannelTermination> ended;
  channel.onTermination([&](ChannelTermination how) { ended = how; });
  channel.send(1);
  channel.send(2);
  channel.finish(std::make_exception_ptr(std::runtime_error("disk gone")));
  // The callback runs inside finish, while 1 and 2 are still waiting to be received.
  EXPECT_EQ(ended, ChannelTermination::finished);
  EXPECT_FALSE(channel.send(3)) << "nothing enters a finished channel";

  EXPECT_EQ(channel.receive(), 1);
  EXPECT_EQ(channel.receive(), 2);
  // With the buffer empty, this receive throws the stored error and uses it up, so the one after
  // it reports a plain end.
  try {
    channel.receive();
    ADD_FAILURE() << "the finishing error was not rethrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "disk gone");
  }
  EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(Channel, ConsumerCancellationDropsBufferAndRefusesProducers) {
  Channel<int> channel;
  std::vector<ChannelTermination> ends;
  channel.onTermination([&](ChannelTermination how) { ends.push_back(how); });
  channel.send(1);
  channel.cancel();
  channel.finish();  // too late: the stream already ended, the callback is not called again
  EXPECT_FALSE(channel.send(2));
  // The buffered 1 went with cancel, so receive reports the end at once.
  EXPECT_EQ(channel.receive(), std::nullopt);
  EXPECT_EQ(ends, std::vector<ChannelTermination>{ChannelTermination::cancelled});

  std::optional<ChannelTermination> late;
  channel.onTermination([&](ChannelTermination how) { late = how; });
  EXPECT_EQ(late, std::nullopt) << "the termination callback runs once per channel";
}

TEST(Channel, CallbackSetAfterTheEndRunsAtOnce) {
  Channel<int> channel;
  channel.finish();
  std::optional<ChannelTermination> ended;
  channel.onTermination([&](ChannelTermination how) { ended = how; });
  EXPECT_EQ(ended, ChannelTermination::finished);
}

// A consumer that never blocks: told of each value and of the end, it drains with tryReceive.
TEST(Channel, ArrivalCallbackLetsAConsumerDrainWithoutBlocking) {
  Channel<int> channel;
  channel.send(1);
  std::vector<int> drained;
  int calls = 0;
  bool sawEnd = false;
  // Runs inside send and finish, so it calls back into the channel while those are still at work.
  // It empties the buffer first and then asks for the end.
  auto drain = [&] {
    ++calls;
    while (auto value = channel.tryReceive()) drained.push_back(*value);
    sawEnd = channel.isEnded();
  };
  channel.onArrival(drain);  // a value already waits: called at once
  EXPECT_EQ(drained, std::vector<int>{1});
  channel.send(2);
  channel.send(3);
  EXPECT_EQ(drained, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(sawEnd);
  channel.finish();
  EXPECT_TRUE(sawEnd) << "the end is an arrival too";
  // One call for the value already waiting, one each for 2 and 3, and one for finish.
  EXPECT_EQ(calls, 4);
  channel.finish();
  EXPECT_EQ(calls, 4) << "told of the end once";

  int late = 0;
  channel.onArrival([&] { ++late; });
  EXPECT_EQ(late, 1) << "set after the end: called at once";

  Channel<int> quiet;
  int never = 0;
  quiet.onArrival([&] { ++never; });
  quiet.onArrival(nullptr);
  quiet.send(1);
  EXPECT_EQ(never, 0) << "a removed callback is not called";
}

TEST(Channel, BlockingReceiveEndsOnStopRequest) {
  Channel<std::string> channel;
  std::stop_source stop;
  // Starts with a value, so the nullopt checked below can only have come from receive.
  std::optional<std::string> received = "unset";
  std::jthread consumer([&] { received = channel.receive(stop.get_token()); });
  // May come before or after the consumer has begun to wait; receive has to return in both cases.
  stop.request_stop();
  consumer.join();
  EXPECT_EQ(received, std::nullopt);
  EXPECT_FALSE(channel.isEnded()) << "a stopped receive does not end the stream";
}

TEST(Channel, ManyProducersOneConsumerLoseNothing) {
  Channel<int> channel;
  constexpr int kPerThread = 500;
  std::vector<std::jthread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&channel, t] {
      // Producer t sends the values from t * 500 to t * 500 + 499, so dividing by 500 gives the
      // producer back: 1203 / 500 is 2.
      for (int i = 0; i < kPerThread; ++i) channel.send(t * kPerThread + i);
    });
  }
  // Finishing before the last producer is done would make the channel refuse its values, and
  // without a finish the receive loop below would not end.
  std::jthread finisher([&] {
    for (auto& producer : producers) producer.join();
    channel.finish();
  });
  std::vector<int> lastOf(4, -1);
  int total = 0;
  while (auto value = channel.receive()) {
    int thread = *value / kPerThread;
    EXPECT_GT(*value, lastOf[thread]) << "values of one producer arrive in the order sent";
    lastOf[thread] = *value;
    ++total;
  }
  EXPECT_EQ(total, 4 * kPerThread);
}

}  // namespace
}  // namespace tarnwick::runtime
