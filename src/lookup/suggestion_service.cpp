/*
 * Turns typed text into a published list through a chain of callbacks: the pause, the prefix
 * source, then near words when the completions leave room. A token shared by the steps of one
 * computation carries its cancellation, and the callbacks test it together with the service's
 * lifetime before going on. The text is compared with the field again before a computed list is
 * published, so an answer to older text is dropped.
 */
#include "lookup/suggestion_service.h"

#include <unordered_set>
#include <utility>

#include "text/unicode.h"

namespace tarnwick::lookup {

namespace {

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }


}  // namespace

// Callbacks hold anchor_ weakly instead of a bare this: once the destructor resets it, lock()
// fails and they return without touching the service.
SuggestionService::SuggestionService(runtime::UiExecutor& ui)
    : ui_(ui), anchor_(std::make_shared<SuggestionService*>(this)) {}

SuggestionService::~SuggestionService() {
  cancelPending();
  anchor_.reset();
}

void SuggestionService::publish(std::vector<std::string> list) {
  suggestions_ = std::move(list);
  updates_.publish(suggestions_);
}

void SuggestionService::cancelPending() {
  if (pending_) pending_->cancelled = true;
  pending_.reset();
}

bool SuggestionService::stillCurrent(const std::string& text) const {
  return trimmed(currentText_ ? currentText_() : std::string()) == text;
}

void SuggestionService::compute(const std::string& typed) {
  // Cancelled ahead of the empty test, so clearing the field also stops the suggestions for the
  // earlier text.
  if (pending_) pending_->cancelled = true;
  std::string text = trimmed(typed);
  if (text.empty()) {
    publish({});
    return;
  }
  auto pending = std::make_shared<Pending>();
  pending_ = pending;
  ui_.postAfter(kPause, [anchor = std::weak_ptr<SuggestionService*>(anchor_), pending, text = std::move(text)] {
    const auto self = anchor.lock();
    if (!self || pending->cancelled) return;
    (*self)->afterPause(pending, text);
  });
}

void SuggestionService::afterPause(const std::shared_ptr<Pending>& pending, const std::string& text) {
  if (!prefixProvider_) {
    // Without a prefix source the near words may still fill the list.
    withCompletions(pending, text, {});
    return;
  }
  prefixProvider_(text, kLimit,
                  [anchor = std::weak_ptr<SuggestionService*>(anchor_), pending, text](std::vector<std::string> m) {
                    const auto self = anchor.lock();
                    if (!self || pending->cancelled) return;
                    (*self)->withCompletions(pending, text, std::move(m));
                  });
}

void SuggestionService::withCompletions(const std::shared_ptr<Pending>& pending, const std::string& text,
                                        std::vector<std::string> completions) {
  if (!stillCurrent(text)) return;
  // Typing "Haus" with "haus" as the single completion leaves nothing to suggest, and near words
  // are not asked for either.
  if (completions.size() == 1 && text::toLower(completions.front()) == text::toLower(text)) {
    publish({});
    return;
  }
  const bool wantsNearWords = fuzzyEnabled_ && completions.size() < static_cast<std::size_t>(kLimit) &&
                              text::graphemeCount(text) >= kFuzzyMinimumCharacters && fuzzyProvider_;
  if (!wantsNearWords) {
    publish(std::move(completions));
    return;
  }
  fuzzyProvider_(text, kLimit,
                 [anchor = std::weak_ptr<SuggestionService*>(anchor_), pending, text,
                  completions = std::move(completions)](std::vector<std::string> near) mutable {
                   const auto self = anchor.lock();
                   if (!self || pending->cancelled) return;
                   SuggestionService& service = **self;
                   if (!service.stillCurrent(text)) return;
                   std::unordered_set<std::string> seen;
                   // seen starts with the completions and takes in each near word, so repeats
                   // among the near words go too: completions run, runner and near words Run, ran,
                   // ran give run, runner, ran.
                   for (const std::string& c : completions) seen.insert(text::toLower(c));
                   for (std::string& word : near) {
                     if (completions.size() >= static_cast<std::size_t>(kLimit)) break;
                     if (seen.insert(text::toLower(word)).second) completions.push_back(std::move(word));
                   }
                   service.publish(std::move(completions));
                 });
}

void SuggestionService::clear() {
  cancelPending();
  publish({});
}

void SuggestionService::finish() {
  cancelPending();
  updates_.finish();
}

}  // namespace tarnwick::lookup
