// A dictionary a restore could not load because its files do not make a whole (a data file that
// does not belong with its index, a file cut short, files still changing) is watched as a loaded
// one is: when its files change and settle it is loaded again, without a restart.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "formats/common/data_fit.h"
#include "indexes/opening_cache_folder.h"
#include "manager/dictionary_manager.h"
#include "manager/manager_log.h"

namespace tarnwick::manager {

namespace {

// Looks in a row that must find the changed files unchanged before they are loaded again.
constexpr int kRefusedQuietLooks = 2;
// Settle steps between two looks at files that have not changed since the refusal.
constexpr int kRefusedIdleSteps = 4;

std::string refusedKey(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether a restore's failure is one that new files can cure by themselves.
bool curedByNewFiles(const UnavailableReason& reason) {
  if (reason.kind == UnavailableKind::changing) return true;
  return reason.kind == UnavailableKind::damaged &&
         (reason.cause == DamageCause::notItsIndex || reason.cause == DamageCause::cutShort);
}

}  // namespace

struct DictionaryManager::Refused {
  library::LoadSpec request;
  FileSet seen;            // the files at the last look
  std::optional<FolderStamp> folder;  // of the folder they are in, at the last look
  bool changed = false;    // a look found them other than the refused load did
  int quietLooks = 0;      // looks in a row that found `seen` unchanged since the change
  bool loading = false;
};

void DictionaryManager::watchRefused(const library::LoadSpec& request, const UnavailableReason& reason) {
  if (isClosed() || !curedByNewFiles(reason)) return;
  auto refused = std::make_shared<Refused>();
  refused->request = request;
  refused->folder = FolderStamp::of(standardized(request.url).parent_path());  // before the listing
  refused->seen = fileSetOf(request.url);
  // Files that were still changing settle from now on.
  refused->changed = reason.kind == UnavailableKind::changing;
  refused_[request.id] = std::move(refused);
  indexingLog().notice("[reload] dictionary {}: watched until its files change", logged(request.url.filename().string()));
  scheduleRefusedLook();
}

void DictionaryManager::forgetRefused(const dict::Uuid& id) { refused_.erase(id); }

void DictionaryManager::forgetAllRefused() {
  for (const auto& [id, refused] : refused_) forgetPairing(refused->request.url);
  refused_.clear();
}

void DictionaryManager::scheduleRefusedLook() {
  if (refusedLookDue_ || refused_.empty() || isClosed()) return;
  const bool settlingAny = std::any_of(refused_.begin(), refused_.end(), [](const auto& entry) { return entry.second->changed; });
  refusedLookDue_ = true;
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  const library::Lifetime token = lifetime_;
  executor_.postAfter(settlingAny ? settleStep_ : settleStep_ * kRefusedIdleSteps, [weak, token] {
    const auto self = weak.lock();
    if (!self) return;
    self->refusedLookDue_ = false;
    if (self->lifetime_ == token) self->lookAtRefused();
  });
}

void DictionaryManager::lookAtRefused() {
  std::vector<std::pair<dict::Uuid, std::shared_ptr<Refused>>> looking;
  std::vector<std::filesystem::path> sources;
  for (const auto& [id, refused] : refused_) {
    if (refused->loading) continue;
    // Files that have not changed since the refusal cost a look at their own stamps and their
    // folder's (a name added or removed changes it), not a listing of the folder.
    if (!refused->changed) {
      const bool still = refused->folder == FolderStamp::of(standardized(refused->request.url).parent_path()) &&
                         std::all_of(refused->seen.begin(), refused->seen.end(), [](const auto& file) {
                           return dict::FileStamp::of(file.first) == file.second;
                         });
      if (still) continue;
    }
    refused->folder = FolderStamp::of(standardized(refused->request.url).parent_path());  // before the listing
    looking.emplace_back(id, refused);
    sources.push_back(refused->request.url);
  }
  std::vector<FileSet> sets = fileSetsOf(sources);
  for (std::size_t i = 0; i < looking.size(); ++i) {
    const auto& [id, refused] = looking[i];
    if (sets[i] != refused->seen) {
      refused->seen = std::move(sets[i]);
      refused->changed = true;
      refused->quietLooks = 0;
      continue;
    }
    if (refused->changed && ++refused->quietLooks >= kRefusedQuietLooks) retryRefused(id);
  }
  scheduleRefusedLook();
}

void DictionaryManager::retryRefused(const dict::Uuid& id) {
  const auto found = refused_.find(id);
  if (found == refused_.end()) return;
  const std::shared_ptr<Refused> refused = found->second;
  refused->loading = true;
  const FileSet loadedFrom = refused->seen;
  indexingLog().notice("[reload] dictionary {}: its files changed and settled; loading it again",
                       logged(refused->request.url.filename().string()));
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  const library::Lifetime token = lifetime_;
  observedLoad(refused->request, indexStorage_,
               [weak, token, id, refused, loadedFrom](std::optional<library::LoadResult> result, std::exception_ptr error) {
                 const auto self = weak.lock();
                 if (!self || self->lifetime_ != token) return;
                 refused->loading = false;
                 const auto current = self->refused_.find(id);
                 // Removed meanwhile, or loaded by other means.
                 if (current == self->refused_.end() || current->second != refused || self->find(id) != nullptr) return;
                 if (base::categoryOf(error) == base::ErrorCategory::cancelled || self->isClosed()) {
                   self->refused_.erase(current);
                   return;
                 }
                 if (self->fileSetOf(refused->request.url) != loadedFrom) {
                   // A file changed while it was read: whatever came of it, the files settle again.
                   refused->quietLooks = 0;
                   self->scheduleRefusedLook();
                   return;
                 }
                 refused->changed = false;
                 refused->quietLooks = 0;
                 if (!error) {
                   self->refused_.erase(current);
                   indexingLog().notice("[reload] dictionary {}: loaded from its files", logged(result->source->title()));
                   self->appendOutcome(refused->request, std::move(*result));
                   self->positionsStale_ = true;
                   self->notifyChange();
                   return;
                 }
                 UnavailableReason reason = unavailableReason(refused->request.url, error);
                 indexingLog().notice("[reload] dictionary unavailable: {}", logged(reason.line));
                 const bool watched = curedByNewFiles(reason);
                 self->loadFailures_[refusedKey(id.toString())] = std::move(reason);
                 if (!watched) self->refused_.erase(current);
                 self->notifyChange();
                 self->scheduleRefusedLook();
               });
}

void DictionaryManager::forgetPairing(const std::filesystem::path& source) {
  try {
    library::OpeningCacheFolder(indexStorage_.openingsDirectory()).forget(source, common::PairingRecord::kKind);
  } catch (const std::exception&) {
    // no storage root: nothing kept
  }
}

}  // namespace tarnwick::manager
