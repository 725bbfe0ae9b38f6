// NavigationHistory: the reader's back-and-forward list for one session — each look-up seen,
// with its result list and the entry that was shown, and the position of the one on screen.
// A plain value on the UI executor; never stored.
//
// Bounds (the history is not allowed to grow with the session):
//   - at most kMaxVisits visits; recording past it drops the oldest visits (currentIndex moves
//     with the visit on screen);
//   - article bodies are kept only for the visits within kBodyWindow steps of the current one,
//     which is what back and forward reach without a new look-up. A visit further away keeps
//     its result list's outline (headwords, format, title and source of every entry, with the
//     body left out) and `hasBodies` false: showing it again means looking its query up again
//     and recording the result, which replaces the visit in place (same-visit test below).
// Result lists are shared (Entries), so a visit holds the very list the search state showed,
// never a copy of it.
//
// record() follows these rules:
//   1. Same visit: the visit on screen has the same query and entry index, the index lies
//      inside both result lists, and the shown entries have equal sourceID, sourceTitle and
//      headwords (markup and format are not compared) → that visit is replaced in place: same
//      id, new results and index; currentIndex and the forward visits stay.
//   2. Otherwise the forward visits are removed and a new visit (fresh id) is appended and
//      becomes current.
// The caller records only with 0 <= entryIndex < results.size().
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dict/uuid.h"
#include "lookup/entries.h"

namespace tarnwick::lookup {

struct NavigationVisit {
  dict::Uuid id;
  std::string query;
  Entries results;
  int entryIndex = 0;
  bool hasBodies = true;  // false: the results are an outline; look the query up to show it again

  friend bool operator==(const NavigationVisit&, const NavigationVisit&) = default;
};

struct NavigationHistory {
  static constexpr std::size_t kMaxVisits = 200;
  static constexpr std::size_t kBodyWindow = 8;

  std::vector<NavigationVisit> visits;  // oldest first
  int currentIndex = -1;                // -1 while there is no visit

  void record(std::string query, Entries results, int entryIndex);

  bool canGoBack() const { return currentIndex >= 1; }
  bool canGoForward() const { return currentIndex >= 0 && currentIndex + 1 < static_cast<int>(visits.size()); }
  // Move one step and return the visit now on screen; nothing (and no move) when not possible.
  const NavigationVisit* goBack();
  const NavigationVisit* goForward();
  const NavigationVisit* current() const;

  friend bool operator==(const NavigationHistory&, const NavigationHistory&) = default;

 private:
  void enforceBounds();
};

// The entries with their bodies left out (markup replaced by an empty raw text), everything the
// same-visit test and a result list's rows use kept.
Entries outlineOf(const Entries& results);

}  // namespace tarnwick::lookup
