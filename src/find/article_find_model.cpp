/*
 * Keeps the find bar's query, options, match count and current match, and turns changes into
 * numbered search requests. A setter that sees a new value goes through queryChanged(), which
 * resets the ordinal and calls publish(); views answer through report(), which updates the count
 * and ordinal that stepping and the counter text use. One counter discards waiting requests that
 * were replaced, another discards stale reports.
 */
#include "find/article_find_model.h"

#include <array>

#include "l10n/reader_l10n.h"

namespace tarnwick::find {

ArticleFindModel::ArticleFindModel(runtime::UiExecutor& ui) : ui_(ui) {}

ArticleFindModel::~ArticleFindModel() = default;

void ArticleFindModel::show() { isVisible.set(true); }

void ArticleFindModel::hide() {
  isVisible.set(false);
  clear();
}

void ArticleFindModel::clear() {
  // The fields are set directly, not through the setters, so that one request goes out for the
  // whole reset.
  query.set("");
  tokenized.set(false);
  matchCount.set(0);
  currentOrdinal.set(0);
  publish(false);
}

void ArticleFindModel::setQuery(std::string text) {
  if (query.get() == text) return;
  query.set(std::move(text));
  queryChanged();
}

void ArticleFindModel::setCaseSensitive(bool on) {
  if (caseSensitive.get() == on) return;
  caseSensitive.set(on);
  queryChanged();
}

void ArticleFindModel::setTokenized(bool on) {
  if (tokenized.get() == on) return;
  tokenized.set(on);
  queryChanged();
}

void ArticleFindModel::queryChanged() {
  const bool empty = query.get().empty();
  if (empty) matchCount.set(0);
  currentOrdinal.set(empty ? 0 : 1);
  publish(!empty);
}

void ArticleFindModel::articleChanged() {
  articleNonce.set(articleNonce.get() + 1);
  currentOrdinal.set(query.get().empty() ? 0 : 1);
  publish(false);
}

void ArticleFindModel::next() {
  const std::int64_t count = matchCount.get();
  if (count < 1) return;
  // Wraps round: at match 5 of 5, 5 % 5 + 1 gives 1.
  currentOrdinal.set(currentOrdinal.get() % count + 1);
}

void ArticleFindModel::previous() {
  const std::int64_t count = matchCount.get();
  if (count < 1) return;
  const std::int64_t current = currentOrdinal.get();
  currentOrdinal.set(current > 1 ? current - 1 : count);
}

void ArticleFindModel::report(std::int64_t count) {
  if (count < 0) count = 0;
  matchCount.set(count);
  const std::int64_t current = currentOrdinal.get();
  if (count == 0) {
    currentOrdinal.set(0);
  } else if (current < 1 || current > count) {
    currentOrdinal.set(1);
  }
}

bool ArticleFindModel::report(std::int64_t count, std::uint64_t generation) {
  if (generation != generation_) return false;
  if (request.get().query.empty()) count = 0;
  report(count);
  return true;
}

std::string ArticleFindModel::counterText(std::string_view locale) const {
  if (query.get().empty()) return {};
  if (const std::int64_t count = matchCount.get(); count != 0) {
    return std::to_string(currentOrdinal.get()) + " / " + std::to_string(count);
  }
  return l10n::ReaderL10n::render("No results", {}, std::string(locale));
}

void ArticleFindModel::publish(bool pause) {
  // Immediate requests take a ticket too, which cancels one still waiting. Three edits within the
  // pause take tickets 1, 2 and 3, and only the third sends.
  const std::uint64_t ticket = ++pendingTicket_;
  auto send = [this, ticket] {
    if (ticket != pendingTicket_) return;  // a later change replaced it
    // generation_ is raised before observers are called, so a view that reports from inside its
    // observer already matches.
    request.set(FindRequest{query.get(), caseSensitive.get(), tokenized.get(), articleNonce.get(), ++generation_});
  };
  if (!pause) {
    send();
    return;
  }
  ui_.postAfter(kRescanPause, [alive = std::weak_ptr<int>(alive_), send] {
    // `send` holds a plain `this`; the weak pointer expires with the model, so a late callback
    // does not touch it.
    if (alive.lock()) send();
  });
}

}  // namespace tarnwick::find
