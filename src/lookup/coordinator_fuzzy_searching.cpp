/*
 * Turns the index coordinator's callback searches into calls that block a pool thread. Each search
 * hands waitOnUi a job; on the UI executor the job looks up the coordinator afresh and passes it
 * the `done` callback, whose value wakes the waiting caller. No answer, as after a stop, becomes
 * an empty result.
 */
#include "lookup/coordinator_fuzzy_searching.h"

#include <functional>

#include "indexing/index_coordinator.h"
#include "lookup/ui_wait.h"
#include "manager/dictionary_manager.h"

namespace tarnwick::lookup {
namespace {

// On the UI executor: the coordinator of a live manager, or null.
std::shared_ptr<indexing::IndexCoordinator> coordinatorOf(const std::weak_ptr<manager::DictionaryManager>& weak) {
  // The locked pointer keeps the manager alive through the closed check and the cast; another
  // indexing type casts to null.
  const auto manager = weak.lock();
  if (!manager || manager->isClosed()) return nullptr;
  return std::dynamic_pointer_cast<indexing::IndexCoordinator>(manager->indexing());
}

}  // namespace

std::vector<std::string> CoordinatorFuzzySearching::fuzzyNear(std::string_view text, const std::vector<dict::Uuid>& ids,
                                                              int limit, std::stop_token stop) {
  if (limit < 1 || ids.empty()) return {};
  using Words = std::vector<std::string>;
  // The job owns copies of the text and ids, because a stopped caller may return before it runs.
  auto answer = waitOnUi<Words>(
      ui_,
      [manager = manager_, text = std::string(text), ids, limit](std::function<void(Words)> done) {
        const auto coordinator = coordinatorOf(manager);
        // `done` must be called here too, or the caller would go on waiting.
        if (!coordinator) return done({});
        coordinator->fuzzyNear(text, ids, limit, std::move(done));
      },
      stop);
  return answer ? std::move(*answer) : Words{};
}

Entries CoordinatorFuzzySearching::fullTextSearch(std::string_view query, const std::vector<dict::Uuid>& ids,
                                                  int limit, std::stop_token stop) {
  if (limit < 1 || ids.empty()) return {};
  using Results = indexing::FullTextResults;
  auto answer = waitOnUi<Results>(
      ui_,
      [manager = manager_, query = std::string(query), ids, limit](std::function<void(Results)> done) {
        const auto coordinator = coordinatorOf(manager);
        if (!coordinator) return done({});
        coordinator->fullTextSearch(query, ids, limit, std::move(done));
      },
      stop);
  if (!answer) return {};
  std::optional<ResultCut> cut;
  if (answer->cut()) cut = ResultCut{answer->shown, answer->total};
  // Entries keeps this flag only if `unsearched` names a dictionary; otherwise the result reads as
  // an ordinary empty list.
  const bool searchedNothing = !answer->searched;
  return Entries(std::move(answer->entries), cut, std::move(answer->unsearched), searchedNothing);
}

bool CoordinatorFuzzySearching::hasFullTextIndex(const dict::Uuid& id) {
  // Waiting here would block the very executor that has to run the job.
  if (ui_.isCurrent()) {
    const auto coordinator = coordinatorOf(manager_);
    return coordinator && coordinator->hasFullTextIndex(id);
  }
  // The empty stop token never requests a stop; a wait that still ends without an answer counts as
  // no index.
  auto answer = waitOnUi<bool>(
      ui_,
      [manager = manager_, id](std::function<void(bool)> done) {
        const auto coordinator = coordinatorOf(manager);
        done(coordinator && coordinator->hasFullTextIndex(id));
      },
      {});
  return answer.value_or(false);
}

}  // namespace tarnwick::lookup
