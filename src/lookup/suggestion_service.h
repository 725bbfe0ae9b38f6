// SuggestionService: the headword suggestions under the search field. After a pause of 150 ms
// on the UI executor's clock it asks the prefix source for 12 completions of the typed text
// and, when there are fewer than 12, the text is longer than 3 characters and near words are
// enabled, adds the fuzzy source's words (dropping those equal to one already listed, ignoring
// case) up to 12. A lone completion equal to the text ignoring case publishes an empty list.
//
// At most one computation is pending: compute() cancels the previous one, clear() cancels it
// and publishes an empty list at once. A computation publishes nothing when it was cancelled,
// when the service is gone or when the field's text (currentText, trimmed) is no longer the
// text it was started for — checked after the pause and after each source answered.
//
// The sources are asynchronous: each takes a text, a limit and a callback that it calls once,
// on the UI executor, with its list (the search session's prefix() and the coordinator's near
// words are such sources).
//
// Threading: every member on the UI executor. Destroying the service drops its pending work.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lookup/broadcast.h"
#include "runtime/ui_executor.h"

namespace tarnwick::lookup {

class SuggestionService {
 public:
  static constexpr std::chrono::milliseconds kPause{150};
  static constexpr int kLimit = 12;
  static constexpr std::size_t kFuzzyMinimumCharacters = 4;  // "longer than 3"

  using Done = std::function<void(std::vector<std::string>)>;
  using ListProvider = std::function<void(const std::string& text, int limit, Done done)>;

  explicit SuggestionService(runtime::UiExecutor& ui);
  ~SuggestionService();
  SuggestionService(const SuggestionService&) = delete;
  SuggestionService& operator=(const SuggestionService&) = delete;

  void setPrefixProvider(ListProvider provider) { prefixProvider_ = std::move(provider); }
  void setFuzzyProvider(ListProvider provider) { fuzzyProvider_ = std::move(provider); }
  void setFuzzyEnabled(bool enabled) { fuzzyEnabled_ = enabled; }
  void setCurrentText(std::function<std::string()> currentText) { currentText_ = std::move(currentText); }

  void compute(const std::string& text);
  void clear();
  // Cancels the pending work and ends the stream (end of the reader session).
  void finish();

  const std::vector<std::string>& suggestions() const { return suggestions_; }
  Broadcast<std::vector<std::string>>& updates() { return updates_; }

 private:
  struct Pending {
    bool cancelled = false;
  };
  void publish(std::vector<std::string> list);
  void cancelPending();
  bool stillCurrent(const std::string& text) const;
  void afterPause(const std::shared_ptr<Pending>& pending, const std::string& text);
  void withCompletions(const std::shared_ptr<Pending>& pending, const std::string& text,
                       std::vector<std::string> completions);

  runtime::UiExecutor& ui_;
  std::shared_ptr<SuggestionService*> anchor_;  // weakly held by posted jobs and callbacks
  std::shared_ptr<Pending> pending_;
  ListProvider prefixProvider_;
  ListProvider fuzzyProvider_;
  bool fuzzyEnabled_ = false;
  std::function<std::string()> currentText_;
  std::vector<std::string> suggestions_;
  Broadcast<std::vector<std::string>> updates_;
};

}  // namespace tarnwick::lookup
