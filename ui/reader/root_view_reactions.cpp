/*
 * Turns changes in the view model's published values, one stored setting and the root view's
 * hiding into actions on the find bar and the link picker. The constructor wires the sources to
 * small handlers, which read the current state themselves when they run. Two values carry over
 * between handlers: findShownForFullText_, whether a full-text highlight opened the find bar, and
 * hoverScope_, the last scope seen.
 */
#include "ui/reader/root_view_reactions.h"

#include <QEvent>
#include <QWidget>

#include "find/article_find_model.h"
#include "lookup/lookup_view_model.h"
#include "settings/settings_store.h"
#include "settings/user_settings.h"
#include "ui/chrome/link_picker_presenter.h"
#include "ui/engine_signal.h"

namespace tarnwick::ui {

RootViewReactions::RootViewReactions(std::shared_ptr<lookup::LookupViewModel> vm, find::ArticleFindModel& find,
                                     chrome::LinkPickerPresenter& linkPicker, QWidget* rootView)
    : QObject(rootView), vm_(std::move(vm)), find_(find), linkPicker_(&linkPicker), hoverScope_(vm_->hoverScopeIDs()) {
  auto& published = vm_->published();
  // Changes only, never the value at the start.
  const auto on = [this](auto& observable, auto reaction) {
    connect(EngineSignal::of(observable, this), &EngineSignal::changed, this, reaction);
  };
  on(published.fullTextHighlightNonce, [this] { highlightFullText(); });
  on(published.searchMode, [this] { searchModeChanged(); });
  on(published.sidebarState, [this] { sidebarChanged(); });
  on(published.selectedEntryValue, [this] { cancelHover(); });
  on(published.searchQuery, [this] { cancelHover(); });
  for (EngineSignal* scope : {EngineSignal::of(published.loadedSources, this), EngineSignal::of(published.sessionMutedIDs, this),
                              EngineSignal::of(published.groups, this), EngineSignal::of(published.groupSelection, this)}) {
    connect(scope, &EngineSignal::changed, this, [this] { hoverScopeMayHaveChanged(); });
  }
  if (const auto& store = vm_->defaults()) {
    // The reaction is queued, so it runs in a later turn of this object's event loop and not
    // inside the store's notification.
    hoverSettingWatch_ = store->observe(std::string(settings::UserSettings::hoverLinkChoices.key()),
                                        [this](const std::string&, const auto&) {
                                          QMetaObject::invokeMethod(this, [this] { hoverSettingChanged(); },
                                                                    Qt::QueuedConnection);
                                        });
  }
  rootView->installEventFilter(this);
}

// The store's callback captures this, so the watch ends before the members go.
RootViewReactions::~RootViewReactions() { hoverSettingWatch_.cancel(); }

// With the flag cleared, a later return to headword mode leaves the bar open.
void RootViewReactions::findOpenedByHand() {
  find_.setTokenized(false);
  findShownForFullText_ = false;
}

void RootViewReactions::highlightFullText() {
  find_.setTokenized(true);
  find_.setQuery(vm_->fullTextHighlightTerm());
  // The flag is set only when the bar was hidden: one the user already had open stays theirs.
  if (!find_.isVisible.get()) {
    find_.show();
    findShownForFullText_ = true;
  }
  find_.articleChanged();  // the article on show is searched at once
}

void RootViewReactions::searchModeChanged() {
  if (vm_->published().searchMode.get() != lookup::SearchMode::headword) return;
  // The exchange spends the flag, so one highlight closes the bar at most once.
  if (std::exchange(findShownForFullText_, false)) find_.hide();
}

void RootViewReactions::sidebarChanged() {
  // The search cleared (the history shows): the find bar that searched its article closes.
  if (vm_->published().sidebarState.get() != lookup::SidebarState::history) return;
  // Unlike the return to headword mode, this also closes a bar opened by hand.
  findShownForFullText_ = false;
  if (find_.isVisible.get()) find_.hide();
}

void RootViewReactions::hoverScopeMayHaveChanged() {
  std::vector<dict::Uuid> scope = vm_->hoverScopeIDs();
  // Four signals lead here, and a change that leaves the identifiers and their order the same
  // keeps the pending hover.
  if (scope == hoverScope_) return;
  hoverScope_ = std::move(scope);
  cancelHover();
}

void RootViewReactions::cancelHover() {
  if (linkPicker_) linkPicker_->cancelHover();
}

void RootViewReactions::hoverSettingChanged() {
  if (!settings::UserSettings::hoverLinkChoices.value(vm_->defaults().get())) cancelHover();
}

bool RootViewReactions::eventFilter(QObject* watched, QEvent* event) {
  // The parent is the root view given at construction; the event still goes on to it.
  if (event->type() == QEvent::Hide && watched == parent()) if (linkPicker_) linkPicker_->close();
  return QObject::eventFilter(watched, event);
}

}  // namespace tarnwick::ui
