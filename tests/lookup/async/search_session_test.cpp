/*
 * Drives a search session with a hand-run UI executor and a small task pool, and checks where its
 * work happens and what its callers and listeners receive. Look-ups and prefix completions run on
 * the pool and their callbacks come back through the executor, so most tests run the executor
 * until a captured optional or counter is filled. A session without a dictionary scope answers
 * inside the call instead. The last test leaves searching aside and follows the published states
 * until the session is finished.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lookup/search_session.h"
#include "lookup_fixtures.h"
#include "runtime/manual_executor.h"
#include "runtime/task_pool.h"

namespace tarnwick::lookup {
namespace {

using testing::WordSource;

TEST(SearchSession, EmptyScopeAnswersAtOnceWithoutATask) {
  runtime::ManualExecutor ui;
  runtime::TaskPool pool(1);
  SearchSession session(ui, pool);
  std::optional<Entries> found;
  std::optional<std::vector<std::string>> completed;
  // The executor is not run in this test, so a callback that had merely been posted could not have
  // filled either optional.
  session.lookup("dog", [&](Entries e) { found = std::move(e); });
  session.prefix("do", 5, [&](std::vector<std::string> w) { completed = std::move(w); });
  ASSERT_TRUE(found.has_value());  // synchronously
  EXPECT_TRUE(found->empty());
  ASSERT_TRUE(completed.has_value());
  EXPECT_TRUE(completed->empty());
}

TEST(SearchSession, SearchesASnapshotOfTheScopeOffTheUiThread) {
  runtime::ManualExecutor ui;
  runtime::TaskPool pool(2);
  SearchSession session(ui, pool);
  auto a = std::make_shared<WordSource>("A", std::vector<std::string>{"dog", "dot", "door"});
  auto b = std::make_shared<WordSource>("B", std::vector<std::string>{"dog"});
  std::vector<std::pair<dict::Uuid, dict::DictionarySourcePtr>> scope{{dict::Uuid::random(), a}};
  // The provider captures the scope by reference, so a dictionary pushed later is there when the
  // provider is next called.
  session.setAggregatorProvider([&] { return testing::aggregatorOf(scope); });

  std::optional<Entries> found;
  session.lookup("dog", [&](Entries e) {
    EXPECT_TRUE(ui.isCurrent());
    found = std::move(e);
  });
  scope.push_back({dict::Uuid::random(), b});  // a later scope change does not reach it
  ASSERT_TRUE(ui.runUntil([&] { return found.has_value(); }));
  // B also holds "dog" but joined the scope after the call, so only A's entry is found; the
  // repeated look-up below finds one entry in each source, 2 in all.
  ASSERT_EQ(found->size(), 1u);

  // Without the reset the old answer would end the next wait at once, and the size check would
  // read the first result again.
  found.reset();
  session.lookup("dog", [&](Entries e) { found = std::move(e); });
  ASSERT_TRUE(ui.runUntil([&] { return found.has_value(); }));
  EXPECT_EQ(found->size(), 2u);

  std::optional<std::vector<std::string>> words;
  session.prefix("do", 2, [&](std::vector<std::string> w) { words = std::move(w); });
  ASSERT_TRUE(ui.runUntil([&] { return words.has_value(); }));
  EXPECT_EQ(words->size(), 2u);
}

// A source that notes whether it was asked on the UI executor's thread.
class WatchedSource final : public dict::DictionarySource {
 public:
  explicit WatchedSource(runtime::UiExecutor& ui) : ui_(ui) {}
  dict::DictionaryFormat format() const override { return dict::DictionaryFormat::dsl; }
  std::string title() const override { return "W"; }
  std::optional<dict::LanguagePair> languagePair() const override { return std::nullopt; }
  std::size_t headwordCount() const override { return 1; }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view) const override {
    note();
    return {testing::entry("w")};
  }
  std::vector<std::string> prefixMatching(std::string_view, int) const override {
    note();
    return {"w"};
  }
  // Atomic because two pool threads may count at the same time; mutable because the look-up
  // methods that count are const.
  mutable std::atomic<int> asked{0};
  mutable std::atomic<int> askedOnUi{0};

 private:
  void note() const {
    ++asked;
    if (ui_.isCurrent()) ++askedOnUi;
  }
  // Held by reference, so the executor has to outlive the source.
  runtime::UiExecutor& ui_;
};

TEST(SearchSession, NoSearchRunsOnTheUiExecutor) {
  runtime::ManualExecutor ui;
  runtime::TaskPool pool(2);
  SearchSession session(ui, pool);
  auto source = std::make_shared<WatchedSource>(ui);
  session.setAggregatorProvider([&] { return testing::aggregatorOf({{dict::Uuid::random(), source}}); });
  int answers = 0;
  ui.post([&] {  // called from a job of the executor, as the view model does
    session.lookup("w", [&](Entries) { ++answers; });
    session.prefix("w", 12, [&](std::vector<std::string>) { ++answers; });
  });
  ASSERT_TRUE(ui.runUntil([&] { return answers == 2; }));
  // One exact look-up and one prefix query make 2, which shows that the zero below does not come
  // from a source nobody asked.
  EXPECT_EQ(source->asked.load(), 2);
  EXPECT_EQ(source->askedOnUi.load(), 0);
}

TEST(SearchSession, EveryAssignmentIsPublished) {
  runtime::ManualExecutor ui;
  runtime::TaskPool pool(1);
  SearchSession session(ui, pool);
  std::vector<SearchState> seen;
  auto subscription = session.states().listen([&](const SearchState& s) { seen.push_back(s); });

  session.overlay(note::Searching{});
  ASSERT_EQ(seen.size(), 1u);
  // An overlay sets only the note, so on a session that has shown nothing it arrives with an empty
  // query and no entries.
  EXPECT_EQ(seen[0], SearchState(SearchShown{"", Entries{}, note::Searching{}}));

  const Entries results(EntryList{testing::entry("dog")});
  session.setState(SearchShown{"dog", results, note::Sources{3}});
  session.overlay(note::Sources{3});  // equal note: still published
  session.overlay(note::LinkNotFound{"bark"});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], seen[1]);
  const auto& shown = std::get<SearchShown>(seen[3]);
  EXPECT_EQ(shown.query, "dog");
  // The overlays kept the query and the very entry storage given to setState; just the note was
  // replaced.
  EXPECT_TRUE(shown.results.sharesStorageWith(results));
  EXPECT_EQ(shown.note, SearchNote(note::LinkNotFound{"bark"}));
  EXPECT_NE(SearchState(SearchShown{"dog", results, note::Sources{3}}),
            SearchState(SearchShown{"dog", results, note::Sources{4}}));

  session.finish();
  session.overlay(note::Plain{});
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace tarnwick::lookup
