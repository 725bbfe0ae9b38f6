/*
 * Checks the reader's event values and the hubs that pass them on. emit puts an event straight
 * into the channels of the current subscribers, without the UI executor being run, while a
 * cancelled subscriber leaves the hub's list through a job on that executor. A channel keeps a
 * bounded number of the newest events, and those it holds stay readable after the hub is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "reader/event_hub.h"
#include "reader/reader_events.h"
#include "runtime/manual_executor.h"

namespace tarnwick::reader {
namespace {

// Even n gives a lifecycle phase, odd n an indexing operation. For n = 14 the phase is 7 % 5 = 2;
// for n = 7 the index type is 3 % 3 = 0 and the stage 1 % 4 = 1. Values come round again, n = 10
// equals n = 0, but neighbours differ in case, so a list shifted by one does not match.
ReaderDiagnosticEvent phase(int n) {
  // Distinct, ordered events: a lifecycle phase and an operation stage, by turns.
  if (n % 2 == 0) return diagnostic::Lifecycle{static_cast<DiagnosticPhase>((n / 2) % 5)};
  return diagnostic::Operation{library::DictionaryOperationEvent::indexing(
      library::kAllIndexTypes[(n / 2) % 3], static_cast<library::DictionaryOperationEvent::Stage>((n / 6) % 4))};
}

// Reads until tryReceive has nothing to give, so the loop ends even while the hub is alive and
// could send more. What is read is gone from the channel: a second call returns just the events
// emitted since.
template <class T>
std::vector<T> drain(const runtime::Channel<T>& channel) {
  std::vector<T> out;
  while (auto value = channel.tryReceive()) out.push_back(std::move(*value));
  return out;
}

TEST(ReaderEvents, ValuesCompareByCaseAndPayloadAndPrintTheirCaseNames) {
  const ReaderActivity history = activity::StartupFailed{StartupFailure::historyStore};
  const ReaderActivity registry = activity::StartupFailed{StartupFailure::dictionaryRegistry};
  EXPECT_NE(history, registry);
  EXPECT_EQ(ReaderActivity(activity::SearchCompleted{SearchMode::headword, true}),
            ReaderActivity(activity::SearchCompleted{SearchMode::headword, true}));
  // One field changes at a time, which shows that both the flag and the mode take part in
  // equality.
  EXPECT_NE(ReaderActivity(activity::SearchCompleted{SearchMode::headword, true}),
            ReaderActivity(activity::SearchCompleted{SearchMode::headword, false}));
  EXPECT_NE(ReaderActivity(activity::SearchCompleted{SearchMode::headword, true}),
            ReaderActivity(activity::SearchCompleted{SearchMode::fullText, true}));
  EXPECT_EQ(ReaderDiagnosticEvent(diagnostic::Activity{history}), ReaderDiagnosticEvent(diagnostic::Activity{history}));
  EXPECT_NE(ReaderDiagnosticEvent(diagnostic::Activity{history}), ReaderDiagnosticEvent(diagnostic::Activity{registry}));

  EXPECT_EQ(kindName(ReaderActivity(activity::StartupReady{})), "startupReady");
  EXPECT_EQ(kindName(ReaderActivity(activity::ArticleViewed{dict::DictionaryFormat::dsl})), "articleViewed");
  EXPECT_EQ(kindName(ReaderDiagnosticEvent(diagnostic::AudioFailed{AudioFailure::outputUnavailable})), "audioFailed");
  EXPECT_EQ(kindName(ReaderDiagnosticEvent(diagnostic::Lifecycle{DiagnosticPhase::failed})), "lifecycle");
  EXPECT_EQ(kindName(ReaderDiagnosticEvent(diagnostic::DamagedStoreSetAside{RecoverableStore::historyStore})),
            "damagedStoreSetAside");
  EXPECT_EQ(rawValue(RecoverableStore::historyStore), "historyStore");

  for (auto p : {DiagnosticPhase::loading, DiagnosticPhase::active, DiagnosticPhase::stopping, DiagnosticPhase::inactive,
                 DiagnosticPhase::failed}) {
    EXPECT_EQ(phaseFromRawValue(rawValue(p)), p);
  }
  for (auto a : {AudioFailure::missingResource, AudioFailure::unsupportedAudio, AudioFailure::outputUnavailable}) {
    EXPECT_EQ(audioFailureFromRawValue(rawValue(a)), a);
  }
  EXPECT_EQ(rawValue(SearchMode::fullText), "fullText");
  EXPECT_EQ(rawValue(StartupFailure::dictionaryRegistry), "dictionaryRegistry");
  // Parsing is case-sensitive: the capital F is enough to give nullopt.
  EXPECT_EQ(searchModeFromRawValue("FullText"), std::nullopt);
  EXPECT_EQ(startupFailureFromRawValue("historyStore"), StartupFailure::historyStore);
}

// A subscription starts at the call of events(), with no replay. The first subscriber joins before
// three events and gets all three; the second joins after the search event and gets the last two.
TEST(ReaderEventHub, EverySubscriberGetsEveryLaterEventInOrder) {
  runtime::ManualExecutor ui;
  ReaderActivityHub hub(ui);
  hub.emit(activity::StartupReady{});  // nobody listens: lost for everyone
  auto first = hub.events();
  hub.emit(activity::SearchCompleted{SearchMode::headword, true});
  auto second = hub.events();
  hub.emit(activity::ArticleViewed{dict::DictionaryFormat::stardict});
  hub.emit(activity::StartupFailed{StartupFailure::historyStore});
  EXPECT_EQ(drain(first), (std::vector<ReaderActivity>{activity::SearchCompleted{SearchMode::headword, true},
                                                       activity::ArticleViewed{dict::DictionaryFormat::stardict},
                                                       activity::StartupFailed{StartupFailure::historyStore}}));
  EXPECT_EQ(drain(second), (std::vector<ReaderActivity>{activity::ArticleViewed{dict::DictionaryFormat::stardict},
                                                        activity::StartupFailed{StartupFailure::historyStore}}));
}

// Both channels get 150 events that nobody reads meanwhile. A full buffer gives up its oldest
// event, so the diagnostic channel ends with 100 events, n = 50 to 149, and the activity channel
// with 32, n = 118 to 149.
TEST(ReaderEventHub, ASubscriberThatDoesNotReadKeepsOnlyTheNewest) {
  runtime::ManualExecutor ui;
  ReaderDiagnosticHub diagnostics(ui);
  ReaderActivityHub activities(ui);
  auto slowDiagnostics = diagnostics.events();
  auto slowActivities = activities.events();
  std::vector<ReaderDiagnosticEvent> emitted;
  std::vector<ReaderActivity> emittedActivities;
  for (int n = 0; n < 150; ++n) {
    emitted.push_back(phase(n));
    diagnostics.emit(emitted.back());
    emittedActivities.push_back(activity::ArticleViewed{dict::kAllDictionaryFormats[n % 13]});
    activities.emit(emittedActivities.back());
  }
  EXPECT_EQ(drain(slowDiagnostics), std::vector<ReaderDiagnosticEvent>(emitted.begin() + 50, emitted.end()));
  EXPECT_EQ(drain(slowActivities),
            std::vector<ReaderActivity>(emittedActivities.begin() + (150 - 32), emittedActivities.end()));
}

TEST(ReaderEventHub, ACancelledSubscriberIsRemovedOnTheUiExecutor) {
  runtime::ManualExecutor ui;
  ReaderActivityHub hub(ui);
  auto staying = hub.events();
  auto leaving = hub.events();
  leaving.cancel();
  EXPECT_EQ(hub.subscriberCount(), 2u) << "removed only by the job on the UI executor";
  ui.runUntilIdle();
  EXPECT_EQ(hub.subscriberCount(), 1u);
  hub.emit(activity::StartupReady{});
  // Nothing was buffered for this channel before the cancel, so a value here could come only from
  // the later emit.
  EXPECT_EQ(leaving.tryReceive(), std::nullopt);
  EXPECT_EQ(drain(staying).size(), 1u);
}

TEST(ReaderEventHub, DestroyingTheHubEndsEveryStreamAfterItsBufferedEvents) {
  runtime::ManualExecutor ui;
  auto hub = std::make_unique<ReaderDiagnosticHub>(ui);
  auto a = hub->events();
  auto b = hub->events();
  hub->emit(diagnostic::AudioFailed{AudioFailure::missingResource});
  hub->emit(diagnostic::Lifecycle{DiagnosticPhase::inactive});
  hub.reset();
  ui.runUntilIdle();  // the removal jobs of the terminations find the hub gone
  for (const auto* channel : {&a, &b}) {
    // Ended means that no more will arrive, not that the buffer is empty: both events still come
    // out in order, and the nullopt after them tells the reader to stop.
    EXPECT_TRUE(channel->isEnded());
    EXPECT_EQ(channel->receive(), ReaderDiagnosticEvent(diagnostic::AudioFailed{AudioFailure::missingResource}));
    EXPECT_EQ(channel->receive(), ReaderDiagnosticEvent(diagnostic::Lifecycle{DiagnosticPhase::inactive}));
    EXPECT_EQ(channel->receive(), std::nullopt);
  }
}

}  // namespace
}  // namespace tarnwick::reader
