/*
 * Answers the backup's requests from a live reader session: reads give copies of its library and
 * history, writes go to the library manager or the look-up's history service, and results are
 * converted to the backup's own types. A call that needs the session locks the weak pointer anew
 * and holds it only for that call. When the session or its look-up model can't be had, the
 * callback still runs, at once and with an empty answer, so a merge waiting on it goes on and can
 * ask isClosed().
 */
#include "backup/session_port.h"

#include <cmath>

#include "dict/dictionary_format.h"
#include "lookup/lookup_view_model.h"
#include "runtime/job_errors.h"
#include "session/reader_composition.h"
#include "settings/user_settings.h"

namespace tarnwick::backup {

// The store is held strongly, unlike the session, so settingsStore() stays usable after the
// session has gone. It is null when there was no session to take it from.
SessionSnapshotPort::SessionSnapshotPort(const std::shared_ptr<session::ReaderSession>& session)
    : session_(session), defaults_(session ? session->host().defaults : nullptr) {}

// A session that still exists counts as closed once its manager or its look-up is closed, and also
// while it has no look-up model; the model is tested for null before it is asked.
bool SessionSnapshotPort::isClosed() const {
  const auto session = session_.lock();
  return !session || session->manager()->isClosed() || !session->vm() || session->vm()->isLookupClosed();
}

settings::SettingsStore* SessionSnapshotPort::settingsStore() const { return defaults_.get(); }

std::vector<LiveDictionary> SessionSnapshotPort::dictionaries() const {
  std::vector<LiveDictionary> list;
  if (const auto session = session_.lock()) {
    for (const auto& d : session->manager()->dictionaries()) {
      list.push_back({d.id(), d.sourceURL(), std::string(dict::rawValue(d.format())), d.enabled, d.indexingEnabled});
    }
  }
  return list;
}

std::vector<LiveGroup> SessionSnapshotPort::groups() const {
  std::vector<LiveGroup> list;
  if (const auto session = session_.lock()) {
    for (const auto& g : session->manager()->groups()) list.push_back({g.id, g.name, g.memberIDs});
  }
  return list;
}

void SessionSnapshotPort::ensureStore(std::function<void()> done) {
  const auto vm = session::lookupViewModelOf(session_.lock());
  if (!vm) return done();
  vm->ensureStore(std::move(done));
}

void SessionSnapshotPort::inBackground(std::function<void()> work, std::function<void()> then) {
  const auto session = session_.lock();
  if (!session) return then();
  session->pool().submit(runtime::TaskPriority::userInitiated,
                         [&ui = session->ui(), work = std::move(work), then = std::move(then)](std::stop_token) mutable {
                           // `then` is posted only after `work` has returned, so it can read what
                           // `work` wrote without a lock. The stop token is not looked at: a task
                           // that has started runs through.
                           work();
                           ui.post(std::move(then));
                         });
}

void SessionSnapshotPort::loadFiles(std::vector<std::filesystem::path> paths,
                                    std::function<void(std::vector<std::string>)> done) {
  const auto session = session_.lock();
  if (!session) return done({});
  session->manager()->loadFiles(std::move(paths), std::move(done));
}

void SessionSnapshotPort::applyLibrary(library::LibraryChanges changes,
                                       std::function<void(std::optional<std::string>)> done) {
  const auto session = session_.lock();
  // No reason is also the answer for changes that were made; isClosed(), true in this case, tells
  // the two apart.
  if (!session) return done(std::nullopt);
  session->manager()->applyChanges(std::move(changes), [done = std::move(done)](std::exception_ptr error) {
    done(error ? std::optional<std::string>(runtime::errorMessage(error)) : std::nullopt);
  });
}

void SessionSnapshotPort::exportHistory(
    std::function<void(std::optional<std::vector<SettingsSnapshot::HistoryEntry>>)> done) {
  const auto vm = session::lookupViewModelOf(session_.lock());
  if (!vm) return done(std::nullopt);
  vm->history().exportRecords([done = std::move(done)](std::optional<std::vector<library::LookupHistoryRecord>> records) {
    if (!records) return done(std::nullopt);
    std::vector<SettingsSnapshot::HistoryEntry> entries;
    entries.reserve(records->size());
    for (auto& r : *records) entries.push_back({std::move(r.query), r.createdAt});
    done(std::move(entries));
  });
}

void SessionSnapshotPort::applyHistory(std::vector<SettingsSnapshot::HistoryEntry> entries, bool replace,
                                       std::string locale, std::function<void(StageOutcome)> done) {
  const auto vm = session::lookupViewModelOf(session_.lock());
  if (!vm) return done({});
  std::vector<lookup::HistoryImportEntry> imported;
  imported.reserve(entries.size());
  for (auto& e : entries) imported.push_back({std::move(e.query), e.createdAt});
  vm->history().applyImported(std::move(imported), replace, std::move(locale),
                              [done = std::move(done)](lookup::HistoryImportOutcome outcome) {
                                done({std::move(outcome.line), std::move(outcome.failure)});
                              });
}

void SessionSnapshotPort::settingsImported() {
  const auto session = session_.lock();
  if (!session || !session->indexing()) return;
  // The count is read back from the store, not passed in, so the imported settings must have been
  // written before this call. The stored value is a double and goes through
  // sanitizeIndexingWorkers before it is cut to an int.
  const double workers = settings::UserSettings::indexingWorkers.value(defaults_.get());
  session->indexing()->setMaxWorkers(static_cast<int>(settings::sanitizeIndexingWorkers(workers)));
}

}  // namespace tarnwick::backup
