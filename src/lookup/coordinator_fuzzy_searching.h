// CoordinatorFuzzySearching: the library's index coordinator seen as FuzzySearching, the
// blocking form the look-up road calls from the pool. Each call posts the coordinator's
// callback-taking search to the UI executor and waits for its answer (or the stop token).
//
// The coordinator is reached through the dictionary manager (held weakly) on the UI executor
// at every call; a manager that is gone or closed, or an index side that is not an
// IndexCoordinator, answers nothing.
//
// Threading: fuzzyNear and fullTextSearch from the pool only; hasFullTextIndex from either
// (on the UI executor it asks directly).
#pragma once

#include <memory>

#include "lookup/fuzzy_searching.h"
#include "runtime/ui_executor.h"

namespace tarnwick::manager {
class DictionaryManager;
}

namespace tarnwick::lookup {

class CoordinatorFuzzySearching final : public FuzzySearching {
 public:
  CoordinatorFuzzySearching(runtime::UiExecutor& ui, std::weak_ptr<manager::DictionaryManager> manager)
      : ui_(ui), manager_(std::move(manager)) {}

  std::vector<std::string> fuzzyNear(std::string_view text, const std::vector<dict::Uuid>& ids, int limit,
                                     std::stop_token stop) override;
  Entries fullTextSearch(std::string_view query, const std::vector<dict::Uuid>& ids, int limit,
                         std::stop_token stop) override;
  bool hasFullTextIndex(const dict::Uuid& id) override;

 private:
  runtime::UiExecutor& ui_;
  std::weak_ptr<manager::DictionaryManager> manager_;
};

}  // namespace tarnwick::lookup
