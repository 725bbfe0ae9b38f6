// ArticleFindModel: the find-in-article state of one reader window. The find bar edits the query
// and the two options and steps through the matches; the window tells it when another article is
// shown; every article view watches `request`, searches the text it shows, reports its count and
// paints the matches (FindScan does that for views that hold their text, see find_scan.h).
//
// Published fields (runtime::Observable, read and observed by the views; written only through
// the operations below): isVisible, query, caseSensitive, tokenized, matchCount, currentOrdinal
// (1-based current match, 0 = none), articleNonce (raised once per newly shown article) and
// `request`, the search the views run.
//
// `request` is the one place the rescan pause lives, so that every renderer waits the same: a
// change of the query or an option publishes a new request 120 ms after the last such change (on
// the UI executor's clock); a new article, an emptied query, hide() and clear() publish at once.
// Each request carries a generation; report(count, generation) drops the report of any request
// but the latest, so a scan that a newer one replaced — or the late scan of a view that was
// dismantled after another article was shown — never overwrites the newer count.
//
// Threading: every operation runs on the UI executor, and observers are called there. The model
// is destroyed on it too; a pause still waiting then does nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/observable.h"
#include "runtime/ui_executor.h"

namespace tarnwick::find {

// The search an article view runs: what to look for, and for which article and request.
struct FindRequest {
  std::string query;
  bool caseSensitive = false;
  bool tokenized = false;
  std::int64_t articleNonce = 0;
  std::uint64_t generation = 0;  // raised for every request published
  friend bool operator==(const FindRequest&, const FindRequest&) = default;
};

class ArticleFindModel {
 public:
  static constexpr std::chrono::milliseconds kRescanPause{120};

  explicit ArticleFindModel(runtime::UiExecutor& ui);
  ~ArticleFindModel();
  ArticleFindModel(const ArticleFindModel&) = delete;
  ArticleFindModel& operator=(const ArticleFindModel&) = delete;

  runtime::Observable<bool> isVisible{false};
  runtime::Observable<std::string> query;
  runtime::Observable<bool> caseSensitive{false};
  runtime::Observable<bool> tokenized{false};
  runtime::Observable<std::int64_t> matchCount{0};
  runtime::Observable<std::int64_t> currentOrdinal{0};
  runtime::Observable<std::int64_t> articleNonce{0};
  runtime::Observable<FindRequest> request;

  // Shows the bar (isVisible true) without moving the keyboard focus (FindBar::open() also
  // gives the bar the focus).
  void show();
  // Hides the bar and clears the search: query "", word option off, count and ordinal 0; the
  // case option keeps its value. The empty request is published at once (every highlight goes).
  void hide();
  // As hide(), but the bar stays shown.
  void clear();

  // Set the field and call queryChanged() when the value changed.
  void setQuery(std::string text);
  void setCaseSensitive(bool on);
  void setTokenized(bool on);
  // After the query or an option changed: the ordinal becomes 1 (0 for an empty query, which
  // also sets the count to 0); the new request follows after the pause (at once when empty).
  void queryChanged();
  // Another article is shown: raises articleNonce, the ordinal becomes 1 (0 for an empty query),
  // and the request for the new article is published at once.
  void articleChanged();

  // Step through the ring of matches (nothing happens without matches).
  void next();
  void previous();

  // The shown view found `count` matches: the count becomes `count`; the ordinal 0 when count
  // is 0, kept when within 1…count, else 1.
  void report(std::int64_t count);
  // As report(count) when `generation` is the latest request's; otherwise dropped (returns false).
  bool report(std::int64_t count, std::uint64_t generation);

  // "" for an empty query; "n / m" while there are matches; otherwise "No results" in the
  // interface language of `locale` (an identifier such as "de_CH").
  std::string counterText(std::string_view locale) const;

 private:
  void publish(bool pause);

  runtime::UiExecutor& ui_;
  std::uint64_t generation_ = 0;
  std::uint64_t pendingTicket_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tarnwick::find
