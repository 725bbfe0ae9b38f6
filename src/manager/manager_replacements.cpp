// A file replaced under a loaded dictionary: the dictionary answers "files changing" while its
// files settle, then is loaded again from them (see the header comment of dictionary_manager.h).
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file_replacements.h"
#include "base/file_set_watch.h"
#include "dict/dictionary_entry.h"
#include "dict/dictionary_format.h"
#include "dict/dictionary_source.h"
#include "dict/opening_cache.h"
#include "manager/dictionary_manager.h"
#include "manager/manager_log.h"
#include "text/fold.h"

namespace tarnwick::manager {

namespace {

std::string lowerCasedPath(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Looks in a row that must find the files unchanged before they count as settled.
constexpr int kQuietLooks = 2;

// What a dictionary answers while its files change: every word its last whole set of files
// knew (told by that set's completion, which reads only the index) gives one unavailable entry,
// "files changing"; no article is read. Everything else is the previous source's. Once its files
// have settled and still do not open, the entries give the failure's own reason instead, and the
// stand-in looks at the files of that failed set on every look-up and completion (`watch`): the
// first change is reported (base::FileReplacements), so the dictionary settles and loads again.
class ChangingSource final : public dict::DictionarySource {
 public:
  explicit ChangingSource(dict::DictionarySourcePtr previous, std::string reason = std::string(kFilesChangingReason),
                          std::unique_ptr<const base::FileSetWatch> watch = nullptr)
      : previous_(std::move(previous)), reason_(std::move(reason)), watch_(std::move(watch)) {}

  const dict::DictionarySourcePtr& previous() const noexcept { return previous_; }

  dict::DictionaryFormat format() const override { return previous_->format(); }
  std::string title() const override { return previous_->title(); }
  std::optional<dict::LanguagePair> languagePair() const override { return previous_->languagePair(); }
  std::size_t headwordCount() const override { return previous_->headwordCount(); }
  std::vector<dict::DictionaryEntry> lookupExact(std::string_view word) const override {
    if (watch_) watch_->check();
    const std::string folded = text::fold(word);
    if (folded.empty()) return {};
    const auto known = previous_->prefixMatching(word, 1);
    if (known.empty() || known.front() != folded) return {};
    std::vector<dict::DictionaryEntry> entries;
    entries.emplace_back(std::vector<std::string>{std::string(word)}, dict::EntryMarkup::unavailable(reason_),
                         previous_->format(), previous_->title());
    return entries;
  }
  std::vector<std::string> prefixMatching(std::string_view prefix, int limit) const override {
    if (watch_) watch_->check();
    return previous_->prefixMatching(prefix, limit);
  }
  std::vector<std::string> allHeadwords() const override { return previous_->allHeadwords(); }
  void forEachHeadword(const std::function<void(std::string_view)>& visit, std::stop_token stop) const override {
    previous_->forEachHeadword(visit, stop);
  }

 private:
  dict::DictionarySourcePtr previous_;
  std::string reason_;
  std::unique_ptr<const base::FileSetWatch> watch_;
};

// The source a dictionary answered from before its files began to change (behind its stand-in).
dict::DictionarySourcePtr lastWholeSource(const dict::DictionarySourcePtr& source) {
  if (const auto* standIn = dynamic_cast<const ChangingSource*>(source.get())) return standIn->previous();
  return source;
}

// Whether the file a failed opening found missing is really not there: neither it nor a file
// named after it (the reader may name a data file's base, "x" of "x.dict.dz") is among `files` —
// a file cut to nothing by a rewrite in place is still being written, not missing.
bool goneForGood(const std::filesystem::path& missing, const std::vector<std::pair<std::filesystem::path, std::optional<dict::FileStamp>>>& files) {
  const std::string name = lowerCasedPath(missing.filename().string());
  for (const auto& [path, stamp] : files) {
    const std::string other = lowerCasedPath(path.filename().string());
    if (stamp && (other == name || other.starts_with(name + "."))) return false;
  }
  return true;
}

}  // namespace

struct DictionaryManager::Settling {
  FileSet seen;        // the files at the last look
  int quietLooks = 0;  // looks in a row that found `seen` unchanged
  bool loading = false;
  // A reload from settled files failed: no more looks; the stand-in reports the next change.
  bool stopped = false;
  FileSet loadedFrom;  // the files the running reload started from
  UnavailableReason reason;
};

bool DictionaryManager::mayUseFile(const std::filesystem::path& source, const std::filesystem::path& path) {
  const std::filesystem::path dictionary = standardized(source);
  const std::filesystem::path file = standardized(path);
  if (file == dictionary) return true;
  // A bundle's member.
  const std::filesystem::path inside = file.lexically_relative(dictionary);
  if (!inside.empty() && *inside.begin() != "..") return true;
  // A companion: "x.dict.dz" of "x.ifo" or "x.index", "x.dsl.files.zip" of "x.dsl.dz"; companions
  // are also found in another letter case.
  if (file.parent_path() != dictionary.parent_path()) return false;
  const std::string head = lowerCasedPath(dictionary.stem().string()) + ".";
  return lowerCasedPath(file.filename().string()).starts_with(head);
}

DictionaryManager::FileSet DictionaryManager::fileSetOf(const std::filesystem::path& source) {
  FileSet files;
  const std::filesystem::path dictionary = standardized(source);
  files.emplace_back(dictionary, dict::FileStamp::of(dictionary));
  std::error_code ec;
  std::filesystem::directory_iterator entries(dictionary.parent_path(), ec);
  for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    const std::filesystem::path& path = entries->path();
    if (path.filename() != dictionary.filename() && mayUseFile(dictionary, path)) {
      files.emplace_back(path, dict::FileStamp::of(path));
    }
  }
  std::sort(files.begin() + 1, files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return files;
}

void DictionaryManager::fileReplaced(const std::filesystem::path& path) {
  if (isClosed()) return;
  std::vector<dict::Uuid> users;
  for (const auto& dictionary : dictionaries_) {
    if (dictionary.sourceURL() && mayUseFile(*dictionary.sourceURL(), path)) users.push_back(dictionary.id());
  }
  for (const auto& id : users) beginSettling(id, path);
}

std::optional<UnavailableReason> DictionaryManager::filesChanging(const dict::Uuid& id) const {
  const auto found = settling_.find(id);
  if (found == settling_.end()) return std::nullopt;
  return found->second->reason;
}

void DictionaryManager::beginSettling(const dict::Uuid& id, const std::filesystem::path& changed) {
  auto it = std::find_if(dictionaries_.begin(), dictionaries_.end(), [&](const auto& d) { return d.id() == id; });
  if (isClosed() || it == dictionaries_.end() || !it->sourceURL()) return;
  if (const auto found = settling_.find(id); found != settling_.end()) {
    found->second->quietLooks = 0;  // still changing
    if (!found->second->stopped) return;
    // A file of a set that failed to open has changed: it settles and loads again.
    found->second->stopped = false;
    found->second->seen = fileSetOf(*it->sourceURL());
    found->second->reason = UnavailableReason{UnavailableKind::changing, changed,
                                              it->sourceURL()->filename().string() + ": " + std::string(kFilesChangingReason)};
    indexingLog().notice("[reload] dictionary {}: a file of it changed ({}); waiting for its files to settle", it->title(),
                         changed.filename().string());
    *it = library::ManagedDictionary(it->id(), it->sourceURL(), std::make_shared<ChangingSource>(lastWholeSource(it->source())),
                                     it->companions(), it->enabled, it->indexingEnabled, it->fullTextEnabled,
                                     it->fuzzyEnabled, it->bodyEnabled);
    notifyChange();
    scheduleLook(id);
    return;
  }
  auto settling = std::make_shared<Settling>();
  settling->seen = fileSetOf(*it->sourceURL());
  settling->reason = UnavailableReason{UnavailableKind::changing, changed,
                                       it->sourceURL()->filename().string() + ": " + std::string(kFilesChangingReason)};
  settling_.emplace(id, settling);
  indexingLog().notice("[reload] dictionary {}: a file of it changed ({}); waiting for its files to settle", it->title(),
                       changed.filename().string());
  // From now on it answers nothing from a set of files that may not belong together.
  *it = library::ManagedDictionary(it->id(), it->sourceURL(), std::make_shared<ChangingSource>(it->source()),
                                   it->companions(), it->enabled, it->indexingEnabled, it->fullTextEnabled,
                                   it->fuzzyEnabled, it->bodyEnabled);
  notifyChange();
  scheduleLook(id);
}

void DictionaryManager::scheduleLook(const dict::Uuid& id) {
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  const library::Lifetime token = lifetime_;
  executor_.postAfter(settleStep_, [weak, token, id] {
    const auto self = weak.lock();
    if (!self || self->lifetime_ != token) return;
    self->lookAtFiles(id);
  });
}

void DictionaryManager::lookAtFiles(const dict::Uuid& id) {
  const auto found = settling_.find(id);
  if (found == settling_.end()) return;
  const std::shared_ptr<Settling> settling = found->second;
  const library::ManagedDictionary* dictionary = find(id);
  if (isClosed() || dictionary == nullptr) {
    settling_.erase(found);
    return;
  }
  if (settling->loading || settling->stopped) return;  // the reload's end looks again; a stopped one waits
  FileSet now = fileSetOf(*dictionary->sourceURL());
  if (now == settling->seen) {
    ++settling->quietLooks;
  } else {
    settling->seen = std::move(now);
    settling->quietLooks = 0;
  }
  if (settling->quietLooks >= kQuietLooks) {
    reloadReplaced(id);
    return;
  }
  scheduleLook(id);
}

void DictionaryManager::reloadReplaced(const dict::Uuid& id) {
  const library::ManagedDictionary* dictionary = find(id);
  const auto found = settling_.find(id);
  if (isClosed() || dictionary == nullptr || !dictionary->sourceURL() || found == settling_.end()) return;
  library::LoadSpec request;
  request.id = id;
  request.url = *dictionary->sourceURL();
  request.enabled = dictionary->enabled;
  request.indexingEnabled = dictionary->indexingEnabled;
  request.fullTextEnabled = dictionary->fullTextEnabled;
  request.fuzzyEnabled = dictionary->fuzzyEnabled;
  request.bodyEnabled = dictionary->bodyEnabled;
  request.indexKey = confirmedIndexKey(id, request.url);
  // A snapshot is keyed by the index file alone: the files are read as they are now.
  request.openingSnapshots = false;
  const dict::DictionaryFormat format = dictionary->format();
  indexingLog().notice("[reload] dictionary {}: its files settled; loading it again", dictionary->title());
  found->second->loading = true;
  found->second->loadedFrom = found->second->seen;
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  observedLoad(
      request, indexStorage_,
      [weak, request, format](std::optional<library::LoadResult> result, std::exception_ptr error) {
        if (const auto self = weak.lock()) self->finishReload(request, format, std::move(result), error);
      },
      true);
}

void DictionaryManager::finishReload(const library::LoadSpec& request, dict::DictionaryFormat format,
                                     std::optional<library::LoadResult> result, std::exception_ptr error) {
  const auto found = settling_.find(request.id);
  if (found == settling_.end()) return;
  const std::shared_ptr<Settling> settling = found->second;
  settling->loading = false;
  if (base::categoryOf(error) == base::ErrorCategory::cancelled || isClosed()) {
    settling_.erase(found);
    return;
  }
  const auto it = std::find_if(dictionaries_.begin(), dictionaries_.end(),
                               [&](const auto& d) { return d.id() == request.id; });
  if (it == dictionaries_.end()) {  // removed meanwhile
    settling_.erase(found);
    return;
  }
  if (!error && result->source->format() != format) {
    error = std::make_exception_ptr(base::Error(
        base::ErrorCategory::notThisFormat,
        "no longer a " + std::string(dict::displayName(format)) + " dictionary: it now opens as " +
            std::string(dict::displayName(result->source->format())),
        base::Error::Details{request.url, std::nullopt, nullptr}));
  }
  FileSet now = fileSetOf(request.url);
  if (now != settling->loadedFrom) {
    // A file changed while it was read: whatever came of it, the files settle again.
    settling->seen = std::move(now);
    settling->quietLooks = 0;
    scheduleLook(request.id);
    return;
  }
  if (!error) {
    settling_.erase(found);
    indexingLog().notice("[reload] dictionary {}: loaded again from its files", result->source->title());
    const bool indexBacked = result->source->isIndexBacked();
    *it = library::ManagedDictionary(it->id(), it->sourceURL(), std::move(result->source), std::move(result->companions),
                                     it->enabled, it->indexingEnabled && indexBacked, it->fullTextEnabled,
                                     it->fuzzyEnabled, it->bodyEnabled);
    notifyChange();
    return;
  }
  UnavailableReason reason = unavailableReason(request.url, error);
  if (reason.kind == UnavailableKind::missingFile && goneForGood(reason.file, settling->loadedFrom)) {
    // Gone for good (the files settled without it): unavailable, as a start would find it.
    settling_.erase(found);
    indexingLog().notice("[reload] dictionary unavailable: {}", reason.line);
    loadFailures_[lowerCasedPath(request.id.toString())] = std::move(reason);
    dictionaries_.erase(it);
    notifyChange();
    return;
  }
  // The files stood still and were read unchanged, and still do not open (a data file that does
  // not belong with its index, one cut short): the dictionary says so with the failure's own
  // reason, and nobody looks at its files again until a look-up finds one of them changed.
  reason = settledFailureReason(request.url, error);
  indexingLog().notice("[reload] dictionary {}: its files settled but do not open ({}); unavailable until one changes",
                       it->title(), reason.line);
  // The stamps the failed load started from: a change made since then, even before this moment,
  // is found by the next look-up.
  auto watch = std::make_unique<base::FileSetWatch>();
  for (const auto& [path, stamp] : settling->loadedFrom) watch->add(path, stamp);
  settling->reason = reason;
  settling->stopped = true;
  settling->quietLooks = 0;
  *it = library::ManagedDictionary(it->id(), it->sourceURL(),
                                   std::make_shared<ChangingSource>(lastWholeSource(it->source()), reason.line, std::move(watch)),
                                   it->companions(), it->enabled, it->indexingEnabled, it->fullTextEnabled,
                                   it->fuzzyEnabled, it->bodyEnabled);
  notifyChange();
}

}  // namespace tarnwick::manager
