// Suggestions and the restore pause on the manual executor's virtual clock. The sources answer
// through the executor, as the search session and the coordinator do.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "lookup/debouncer.h"
#include "lookup/suggestion_service.h"
#include "runtime/manual_executor.h"

namespace tarnwick::lookup {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

// Wires a service to scripted sources and a clock that moves only on advance. The callbacks
// capture this, so a harness must stay where it was built. The executor is declared before the
// service that refers to it and is therefore destroyed after it.
struct Harness {
  runtime::ManualExecutor ui;
  SuggestionService service{ui};
  std::string field;
  Words completions;
  Words near;
  std::vector<std::string> prefixAsked;
  std::vector<std::string> fuzzyAsked;
  std::vector<Words> published;
  std::vector<runtime::UiExecutor::Clock::time_point> publishedAt;
  runtime::Subscription subscription;
  std::function<void()> whileProviding;  // runs inside the prefix source

  explicit Harness(bool fuzzy = true) {
    service.setFuzzyEnabled(fuzzy);
    // Read at the time of the call, so the service sees what the field holds when an answer
    // arrives, not what it held when the computation began.
    service.setCurrentText([this] { return field; });
    service.setPrefixProvider([this](const std::string& text, int limit, SuggestionService::Done done) {
      prefixAsked.push_back(text);
      EXPECT_EQ(limit, SuggestionService::kLimit);
      // Runs between question and answer, the moment in which a test can make the work stale.
      if (whileProviding) whileProviding();
      // The words are copied now and delivered by a later task, so the answer never arrives inside
      // the provider's own call.
      ui.post([done, words = completions] { done(words); });
    });
    service.setFuzzyProvider([this](const std::string& text, int limit, SuggestionService::Done done) {
      fuzzyAsked.push_back(text);
      EXPECT_EQ(limit, SuggestionService::kLimit);
      ui.post([done, words = near] { done(words); });
    });
    subscription = service.updates().listen([this](const Words& w) {
      published.push_back(w);
      publishedAt.push_back(ui.now());
    });
  }
  // The field is set first, as in real typing: an answer for a text the field no longer holds is
  // not published.
  void type(const std::string& text) {
    field = text;
    service.compute(text);
  }
};

TEST(SuggestionService, TypingIsDebouncedToTheLastText) {
  Harness h;
  h.completions = {"houses", "housing"};
  const auto start = h.ui.now();
  for (const std::string text : {"h", "ho", "hou", "hous", "house"}) {
    h.type(text);
    h.ui.advance(50ms);
  }
  // Keys fall at 0, 50, 100, 150 and 200 ms, and the clock now stands at 250. Another 99 ms makes
  // 149 since the last key, still too early, and 1 ms more completes the pause of 150.
  const auto lastKey = start + 200ms;
  h.ui.advance(99ms);
  EXPECT_TRUE(h.published.empty());
  EXPECT_TRUE(h.prefixAsked.empty());
  h.ui.advance(1ms);
  // The four shorter texts never reach the source, because each new key restarts the pause.
  ASSERT_EQ(h.prefixAsked, Words{"house"});
  ASSERT_EQ(h.published.size(), 1u);
  EXPECT_EQ(h.publishedAt[0] - lastKey, SuggestionService::kPause);
  EXPECT_EQ(h.published[0], (Words{"houses", "housing"}));
  EXPECT_EQ(h.service.suggestions(), h.published[0]);
}

TEST(SuggestionService, WhatIsPublished) {
  struct Case {
    std::string name;
    std::string typed;
    bool fuzzyEnabled;
    Words completions;
    Words near;
    Words want;
    bool asksNear;
  };
  Words twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back("appl" + std::to_string(i));
  // Near words are asked for only from four characters on and while the completions leave room.
  // For "hous" the near words HOUSE and house are dropped as repeats of the completion, ignoring
  // case, and hose and hoist follow it. A lone completion that equals the text but for case gives
  // an empty list.
  const std::vector<Case> cases{
      {"lone completion equal to the text", "apple", true, {"Apple"}, {"apply"}, {}, false},
      {"three characters get no near words", "hou", true, {"hour"}, {"how"}, {"hour"}, false},
      {"four characters do", "hous", true, {"house"}, {"HOUSE", "hose", "house", "hoist"}, {"house", "hose", "hoist"},
       true},
      {"near words off", "hous", false, {"house"}, {"hose"}, {"house"}, false},
      {"twelve completions are enough", "appl", true, twelve, {"apply"}, twelve, false},
      {"merged list stops at twelve", "appl", true, Words(twelve.begin(), twelve.begin() + 10),
       {"x1", "x2", "x3", "x4"}, [&] {
         // Ten completions leave room for two of the four near words.
         Words w(twelve.begin(), twelve.begin() + 10);
         w.push_back("x1");
         w.push_back("x2");
         return w;
       }(),
       true},
      {"characters, not bytes", "été", true, {"étés"}, {"ete"}, {"étés"}, false},
  };
  for (const Case& c : cases) {
    Harness h(c.fuzzyEnabled);
    h.completions = c.completions;
    h.near = c.near;
    // Blanks go into the field and the computation alike, while the source must be asked for the
    // bare word.
    h.type("  " + c.typed + "\n");
    h.ui.advance(SuggestionService::kPause);
    // An empty result is published too, so that an older list gives way.
    ASSERT_EQ(h.published.size(), 1u) << c.name;
    EXPECT_EQ(h.published[0], c.want) << c.name;
    EXPECT_EQ(!h.fuzzyAsked.empty(), c.asksNear) << c.name;
    EXPECT_EQ(h.prefixAsked, Words{c.typed}) << c.name << ": the text is trimmed";
  }
}

TEST(SuggestionService, StaleWorkNeverPublishes) {
  {  // blank text: an empty list at once, no task
    Harness h;
    h.type(" \n\t");
    // Checked without advancing the clock: the empty list comes from within compute itself.
    ASSERT_EQ(h.published.size(), 1u);
    EXPECT_TRUE(h.published[0].empty());
    EXPECT_EQ(h.ui.pendingDelayedCount(), 0u);
  }
  {  // the field changes while the source works, with no new computation
    Harness h;
    h.completions = {"dog"};
    // Nothing new is computed here, so only comparing with the field can stop the answer for
    // "dog".
    h.whileProviding = [&] { h.field = "do"; };
    h.type("dog ");
    h.ui.advance(1s);
    EXPECT_TRUE(h.published.empty());
  }
  {  // clear() while the computation sleeps
    Harness h;
    h.completions = {"dog"};
    h.type("dog");
    h.ui.advance(100ms);
    // 100 ms into the pause of 150: the sleeping computation must end without asking its source.
    h.service.clear();
    ASSERT_EQ(h.published.size(), 1u);
    EXPECT_TRUE(h.published[0].empty());
    h.ui.advance(1s);
    EXPECT_EQ(h.published.size(), 1u);
    EXPECT_TRUE(h.prefixAsked.empty());
  }
  {  // a new text while a source's answer is on its way
    Harness h;
    h.completions = {"dog"};
    h.whileProviding = [&] {
      // The size check limits this to the first question; the question for "cat" would otherwise
      // type again without end.
      if (h.prefixAsked.size() == 1) h.type("cat");
    };
    h.type("dog");
    h.ui.advance(1s);
    // Both answers would hold the same words, so the count is what shows that the one for "dog"
    // was dropped.
    ASSERT_EQ(h.published.size(), 1u);
    EXPECT_EQ(h.prefixAsked, (Words{"dog", "cat"}));
  }
  {  // the service goes away before its pause ends
    // Declared outside the inner block so that the executor outlives the service and can still
    // reach the end of the pause.
    runtime::ManualExecutor ui;
    bool asked = false;
    {
      SuggestionService service(ui);
      service.setPrefixProvider([&](const std::string&, int, SuggestionService::Done) { asked = true; });
      service.setCurrentText([] { return std::string("dog"); });
      service.compute("dog");
    }
    // Passes the time at which the destroyed service would have asked; its callbacks must not run
    // any more.
    ui.advance(1s);
    EXPECT_FALSE(asked);
  }
}

TEST(RestoredSelection, SelectsTheRestoredRowFiftyMillisecondsLater) {
  runtime::ManualExecutor ui;
  RestoredSelection restore(ui);
  std::vector<dict::Uuid> selected;
  const dict::Uuid first = dict::Uuid::random();
  const dict::Uuid second = dict::Uuid::random();
  restore.schedule(first, [&](const dict::Uuid& row) { selected.push_back(row); });
  EXPECT_EQ(restore.pending(), first);
  ui.advance(30ms);
  // Scheduled at 30 ms, so it is due at 80. The checks at 79 and 80 also cover the time 50, when
  // the first row would have been selected had it not been replaced.
  restore.schedule(second, [&](const dict::Uuid& row) { selected.push_back(row); });  // replaces the first
  ui.advance(49ms);
  EXPECT_TRUE(selected.empty());
  ui.advance(1ms);
  EXPECT_EQ(selected, std::vector<dict::Uuid>{second});
  // Nothing is pending once the row has been selected.
  EXPECT_EQ(restore.pending(), std::nullopt);
  ui.advance(1s);
  EXPECT_EQ(selected.size(), 1u);

  restore.schedule(first, [&](const dict::Uuid& row) { selected.push_back(row); });
  // Cancelled before its time, the row is never selected, so the count stays at one.
  restore.cancel();
  ui.advance(1s);
  EXPECT_EQ(selected.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::lookup
