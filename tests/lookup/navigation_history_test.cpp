/*
 * Drives a back-and-forward history through record, goBack and goForward and reads the outcome
 * from its visits and currentIndex. Recording either refreshes the visit on screen or drops the
 * visits ahead of it and appends a new one. The tests therefore record several visits and step
 * back first, since only then is there a forward visit to keep or lose. The last test fills the
 * history past its limit and follows a visit that lost its article bodies until recording brings
 * them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup/navigation_history.h"
#include "lookup_fixtures.h"

namespace tarnwick::lookup {
namespace {

using testing::entry;

Entries list(std::vector<dict::DictionaryEntry> entries) { return Entries(EntryList(std::move(entries))); }

TEST(NavigationHistory, RecordingAppendsOrReplacesTheVisitOnScreen) {
  const dict::Uuid a = dict::Uuid::random();
  const dict::Uuid b = dict::Uuid::random();
  // Two entries under one headword with different titles and sources, so that the index decides
  // which of them is the shown entry.
  const Entries dogs = list({entry("dog", "A", a, "old body"), entry("dog", "B", b)});

  struct Case {
    std::string name;
    std::string query;
    Entries results;
    int index;
    bool replacesInPlace;
  };
  // A visit is the same only if the query and the shown entry's headwords, title and source agree.
  // Bodies and the rest of the list don't count. Queries compare exactly, so "Dog" is not "dog".
  // Index 1 of the same list shows the entry of B and so makes a new visit.
  const std::vector<Case> cases{
      // A refreshed list (new bodies, other later entries) with the same shown entry.
      {"same query and shown entry", "dog", list({entry("dog", "A", a, "new body")}), 0, true},
      {"shown entry from another dictionary", "dog", list({entry("dog", "A", b), entry("dog", "B", b)}), 0, false},
      {"shown entry without a source", "dog", list({entry("dog", "A", std::nullopt)}), 0, false},
      {"shown entry with other headwords", "dog", list({entry("dogs", "A", a)}), 0, false},
      {"same entry at another position", "dog", dogs, 1, false},
      {"another query", "Dog", dogs, 0, false},
  };
  for (const Case& c : cases) {
    NavigationHistory history;
    history.record("cat", list({entry("cat")}), 0);
    history.record("dog", dogs, 0);
    history.record("eel", list({entry("eel")}), 0);
    ASSERT_NE(history.goBack(), nullptr);  // "dog" on screen, "eel" ahead
    // Copied before recording, which may replace or remove elements of visits.
    const dict::Uuid dogVisit = history.visits[1].id;

    history.record(c.query, c.results, c.index);
    if (c.replacesInPlace) {
      // Both branches end with three visits: cat, dog, eel here, and cat, dog and the new one
      // below. The size alone can't tell them apart, so identifiers and queries are checked as
      // well.
      ASSERT_EQ(history.visits.size(), 3u) << c.name;
      EXPECT_EQ(history.currentIndex, 1) << c.name;
      EXPECT_EQ(history.visits[1].id, dogVisit) << c.name;
      // The refreshed list is taken over by sharing it, so the new body is what the visit now
      // shows.
      EXPECT_TRUE(history.visits[1].results.sharesStorageWith(c.results)) << c.name;
      EXPECT_EQ(history.visits[2].query, "eel") << c.name << ": the forward visit stays";
    } else {
      ASSERT_EQ(history.visits.size(), 3u) << c.name << ": the forward visit goes, a new one comes";
      EXPECT_EQ(history.currentIndex, 2) << c.name;
      // Equal queries don't make it the old visit: an appended one gets its own identifier.
      EXPECT_NE(history.visits[2].id, dogVisit) << c.name;
      EXPECT_EQ(history.visits[2].query, c.query) << c.name;
      EXPECT_EQ(history.visits[2].entryIndex, c.index) << c.name;
    }
  }
}

TEST(NavigationHistory, BackForwardAndTruncation) {
  NavigationHistory history;
  EXPECT_FALSE(history.canGoBack());
  EXPECT_FALSE(history.canGoForward());
  history.record("w0", list({entry("w0")}), 0);
  EXPECT_EQ(history.currentIndex, 0);
  EXPECT_FALSE(history.canGoBack());
  // At the first visit there is nowhere to go: the result is null.
  EXPECT_EQ(history.goBack(), nullptr);
  // Adds w1 to w4, which leaves w4 on screen at index 4.
  for (int i = 1; i < 5; ++i) history.record("w" + std::to_string(i), list({entry("w" + std::to_string(i))}), 0);
  EXPECT_FALSE(history.canGoForward());
  ASSERT_NE(history.goBack(), nullptr);
  // The second step back, from w3 to w2; the visit returned is the one now on screen.
  ASSERT_EQ(history.goBack()->query, "w2");
  EXPECT_TRUE(history.canGoForward());
  EXPECT_EQ(history.goForward()->query, "w3");
  history.goBack();
  // Recorded from w2 at index 2, so w3 and w4 go. That leaves w0, w1, w2 and the new visit at
  // index 3.
  history.record("new", list({entry("new")}), 0);
  ASSERT_EQ(history.visits.size(), 4u);
  EXPECT_EQ(history.currentIndex, 3);
  EXPECT_EQ(history.visits[3].query, "new");
}

TEST(NavigationHistory, StaysBoundedAndKeepsBodiesOnlyNearTheCurrentVisit) {
  NavigationHistory history;
  // Fifty more than fit, so w0 to w49 must fall out and w50 becomes the oldest.
  const std::size_t recorded = NavigationHistory::kMaxVisits + 50;
  for (std::size_t i = 0; i < recorded; ++i) {
    const std::string q = "w" + std::to_string(i);
    // The body is HTML, so a kept article differs in kind from the empty raw text of an outline.
    history.record(q, list({dict::DictionaryEntry({q}, dict::EntryMarkup::html("<p>" + std::string(1000, 'x') + "</p>"),
                                                  dict::DictionaryFormat::mdict, "M", std::nullopt)}),
                   0);
  }
  ASSERT_EQ(history.visits.size(), NavigationHistory::kMaxVisits);
  // The index has to move along when old visits are dropped from the front, or it would point past
  // the end.
  EXPECT_EQ(history.currentIndex, static_cast<int>(NavigationHistory::kMaxVisits) - 1);
  EXPECT_EQ(history.visits.front().query, "w50");  // the oldest were dropped
  std::size_t withBodies = 0;
  for (const NavigationVisit& v : history.visits) {
    if (v.hasBodies) {
      ++withBodies;
      EXPECT_EQ(v.results[0].markup.kind(), dict::EntryMarkup::Kind::html);
    } else {
      // The outline keeps what the result list and the same-visit test use, not the article.
      EXPECT_EQ(v.results[0].markup, dict::EntryMarkup::rawText({}));
      EXPECT_EQ(v.results[0].headwords, std::vector<std::string>{v.query});
      EXPECT_EQ(v.results[0].sourceTitle, "M");
      EXPECT_EQ(v.results[0].sourceFormat, dict::DictionaryFormat::mdict);
    }
  }
  // The visit on screen plus kBodyWindow before it; as the newest is on screen, there are none
  // ahead to count.
  EXPECT_EQ(withBodies, NavigationHistory::kBodyWindow + 1);

  // Going back past the window reaches a visit shown from its outline; looking its query up
  // again and recording the result restores it in place, forward visits kept.
  for (std::size_t i = 0; i <= NavigationHistory::kBodyWindow; ++i) ASSERT_NE(history.goBack(), nullptr);
  // The loop went back kBodyWindow + 1 steps, one more than the visits with bodies behind the
  // newest, so this is the first one reduced to an outline.
  const NavigationVisit* far = history.current();
  ASSERT_NE(far, nullptr);
  // Copies, because far points into the history that record is about to change.
  const std::string q = far->query;
  const dict::Uuid id = far->id;
  EXPECT_FALSE(far->hasBodies);
  const std::size_t before = history.visits.size();
  // Only the body differs from what the outline kept. Headword, title and the absent source still
  // match, which is why this refreshes the visit in place.
  history.record(q, list({dict::DictionaryEntry({q}, dict::EntryMarkup::html("<p>again</p>"),
                                                dict::DictionaryFormat::mdict, "M", std::nullopt)}),
                 0);
  EXPECT_EQ(history.visits.size(), before);
  EXPECT_EQ(history.current()->id, id);
  EXPECT_TRUE(history.current()->hasBodies);
}

}  // namespace
}  // namespace tarnwick::lookup
