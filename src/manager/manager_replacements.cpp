// A file replaced under a loaded dictionary: the dictionary answers "files changing" while its
// files settle, then is loaded again from them (see the header comment of dictionary_manager.h).
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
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
  return std::move(fileSetsOf({source}).front());
}

std::optional<DictionaryManager::FolderStamp> DictionaryManager::FolderStamp::of(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  const auto ns = [](const timespec& time) { return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
  return FolderStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                     ns(status.st_mtim), ns(status.st_ctim)};
}

const DictionaryManager::FolderNames& DictionaryManager::namesIn(const std::filesystem::path& folder) {
  const std::optional<FolderStamp> stamp = FolderStamp::of(folder);
  if (const auto kept = folderNames_.find(folder); kept != folderNames_.end()) {
    if (stamp && kept->second.stamp == *stamp) return kept->second;
    folderNames_.erase(kept);
  }
  ++folderListings_;
  FolderNames names;
  if (stamp) names.stamp = *stamp;
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    const std::string name = entries->path().filename().string();
    const std::string lowered = lowerCasedPath(name);
    for (std::size_t dot = lowered.find('.'); dot != std::string::npos; dot = lowered.find('.', dot + 1)) {
      names.byHead[lowered.substr(0, dot + 1)].push_back(name);
    }
  }
  // Kept for the next looks only when the folder had stood still for a while before it was
  // listed: a name changed in the same tick of the file system's clock as an earlier change
  // could leave the folder's times as they were.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
  const bool still = stamp && now - std::max(stamp->modifiedNs, stamp->changedNs) > 2'000'000'000;
  if (!still) {
    unkeptNames_ = std::move(names);
    return unkeptNames_;
  }
  return folderNames_.emplace(folder, std::move(names)).first->second;
}

std::vector<DictionaryManager::FileSet> DictionaryManager::fileSetsOf(const std::vector<std::filesystem::path>& sources) {
  // The names kept from earlier looks serve a burst; none is kept past it.
  if (settling_.empty()) folderNames_.clear();
  std::vector<FileSet> sets(sources.size());
  // Per folder, its dictionaries; each finds its companions by the head their names start with
  // ("el." of "el.index"), so a folder of thousands of files and dictionaries costs one listing
  // and a look-up per dictionary.
  std::map<std::filesystem::path, std::vector<std::size_t>> folders;
  std::vector<std::filesystem::path> dictionaries(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    dictionaries[i] = standardized(sources[i]);
    sets[i].emplace_back(dictionaries[i], dict::FileStamp::of(dictionaries[i]));
    folders[dictionaries[i].parent_path()].push_back(i);
  }
  for (const auto& [folder, members] : folders) {
    const FolderNames& names = namesIn(folder);
    std::unordered_map<std::string, std::optional<dict::FileStamp>> stamps;  // each file's taken once
    for (const std::size_t i : members) {
      const auto users = names.byHead.find(lowerCasedPath(dictionaries[i].stem().string()) + ".");
      if (users == names.byHead.end()) continue;
      const std::string own = dictionaries[i].filename().string();
      for (const std::string& name : users->second) {
        if (name == own) continue;
        const std::filesystem::path path = folder / name;
        auto [stamp, taken] = stamps.try_emplace(name);
        if (taken) stamp->second = dict::FileStamp::of(path);
        sets[i].emplace_back(path, stamp->second);
      }
    }
  }
  for (FileSet& files : sets) {
    std::sort(files.begin() + 1, files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return sets;
}

void DictionaryManager::fileReplaced(const std::filesystem::path& path) { filesReplaced({path}); }

void DictionaryManager::filesReplaced(const std::vector<std::filesystem::path>& paths) {
  if (isClosed() || paths.empty()) return;
  // The loaded dictionaries by their own path and by folder and head, as fileSetsOf matches
  // companions, so each path finds the dictionaries that may use it without a walk of the list.
  std::unordered_map<std::string, std::vector<std::size_t>> byPath;
  std::unordered_map<std::string, std::vector<std::size_t>> byHead;
  for (std::size_t i = 0; i < dictionaries_.size(); ++i) {
    if (!dictionaries_[i].sourceURL()) continue;
    const std::filesystem::path dictionary = standardized(*dictionaries_[i].sourceURL());
    byPath[dictionary.string()].push_back(i);
    byHead[(dictionary.parent_path() / lowerCasedPath(dictionary.stem().string())).string() + "."].push_back(i);
  }
  std::vector<std::pair<dict::Uuid, std::filesystem::path>> users;  // the first notice of each
  std::unordered_set<dict::Uuid> heard;
  const auto consider = [&](const std::vector<std::size_t>* candidates, const std::filesystem::path& path) {
    if (candidates == nullptr) return;
    for (const std::size_t i : *candidates) {
      const library::ManagedDictionary& dictionary = dictionaries_[i];
      if (mayUseFile(*dictionary.sourceURL(), path) && heard.insert(dictionary.id()).second) {
        users.emplace_back(dictionary.id(), path);
      }
    }
  };
  const auto in = [](const auto& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
  };
  for (const auto& path : paths) {
    const std::filesystem::path file = standardized(path);
    // The dictionary itself, or a bundle it is inside.
    for (std::filesystem::path at = file; !at.empty(); at = at.parent_path()) {
      consider(in(byPath, at.string()), path);
      if (at == at.root_path()) break;
    }
    // A dictionary beside it whose name it starts with.
    const std::string name = lowerCasedPath(file.filename().string());
    const std::string folder = file.parent_path().string();
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1)) {
      consider(in(byHead, (std::filesystem::path(folder) / name.substr(0, dot + 1)).string()), path);
    }
  }
  // The ones settling already count their quiet looks anew; the others begin, their files
  // listed together.
  std::vector<std::filesystem::path> sources;
  std::vector<std::pair<dict::Uuid, std::filesystem::path>> beginning;
  for (auto& [id, path] : users) {
    // (A stopped one, whose files failed to open once settled, begins again: beginSettling.)
    if (const auto found = settling_.find(id); found != settling_.end() && !found->second->stopped) {
      found->second->quietLooks = 0;  // still changing
      continue;
    }
    sources.push_back(*find(id)->sourceURL());
    beginning.emplace_back(id, std::move(path));
  }
  std::vector<FileSet> seen = fileSetsOf(sources);
  bool changed = false;
  for (std::size_t i = 0; i < beginning.size(); ++i) {
    changed = beginSettling(beginning[i].first, beginning[i].second, std::move(seen[i])) || changed;
  }
  if (changed) notifyChangeSoon();
}

std::optional<UnavailableReason> DictionaryManager::filesChanging(const dict::Uuid& id) const {
  const auto found = settling_.find(id);
  if (found == settling_.end()) return std::nullopt;
  return found->second->reason;
}

bool DictionaryManager::beginSettling(const dict::Uuid& id, const std::filesystem::path& changed, FileSet seen) {
  // find() hands out the list's own element; this member may change it.
  auto* it = const_cast<library::ManagedDictionary*>(find(id));
  if (isClosed() || it == nullptr || !it->sourceURL()) return false;
  std::shared_ptr<Settling> settling;
  if (const auto found = settling_.find(id); found != settling_.end()) {
    found->second->quietLooks = 0;  // still changing
    if (!found->second->stopped) return false;
    // A file of a set that failed to open has changed: it settles and loads again.
    settling = found->second;
    settling->stopped = false;
  } else {
    settling = settling_.emplace(id, std::make_shared<Settling>()).first->second;
  }
  settling->seen = std::move(seen);
  settling->reason = UnavailableReason{UnavailableKind::changing, changed,
                                       it->sourceURL()->filename().string() + ": " + std::string(kFilesChangingReason)};
  indexingLog().notice("[reload] dictionary {}: a file of it changed ({}); waiting for its files to settle",
                       logged(it->title()), logged(changed.filename().string()));
  // From now on it answers nothing from a set of files that may not belong together.
  *it = library::ManagedDictionary(it->id(), it->sourceURL(), std::make_shared<ChangingSource>(lastWholeSource(it->source())),
                                   it->companions(), it->enabled, it->indexingEnabled, it->fullTextEnabled,
                                   it->fuzzyEnabled, it->bodyEnabled);
  scheduleLook(id);
  return true;
}

void DictionaryManager::changeAfterReload() {
  if (reloading_.empty()) {
    notifyChangeSoon();
    return;
  }
  // Others of the burst are still loading: their ends are told together, a settle step from now.
  if (reloadChangeDue_) return;
  reloadChangeDue_ = true;
  std::weak_ptr<DictionaryManager> weak = weak_from_this();
  const library::Lifetime token = lifetime_;
  executor_.postAfter(settleStep_, [weak, token] {
    const auto self = weak.lock();
    if (!self) return;
    self->reloadChangeDue_ = false;
    if (self->lifetime_ == token) self->notifyChangeSoon();
  });
}

void DictionaryManager::scheduleLook(const dict::Uuid& id) {
  if (!nextLooks_) {
    nextLooks_ = std::make_shared<std::vector<dict::Uuid>>();
    std::weak_ptr<DictionaryManager> weak = weak_from_this();
    const library::Lifetime token = lifetime_;
    executor_.postAfter(settleStep_, [weak, token, looks = nextLooks_] {
      const auto self = weak.lock();
      if (!self || self->lifetime_ != token) return;
      self->lookAtFiles(*looks);
    });
    // The looks asked for until this turn ends are made with these.
    executor_.post([weak, looks = nextLooks_] {
      const auto self = weak.lock();
      if (self && self->nextLooks_ == looks) self->nextLooks_.reset();
    });
  }
  nextLooks_->push_back(id);
}

void DictionaryManager::lookAtFiles(const std::vector<dict::Uuid>& ids) {
  std::vector<std::pair<dict::Uuid, std::shared_ptr<Settling>>> looking;
  std::vector<std::filesystem::path> sources;
  std::unordered_set<dict::Uuid> taken;
  for (const dict::Uuid& id : ids) {
    const auto found = settling_.find(id);
    if (found == settling_.end() || !taken.insert(id).second) continue;
    const library::ManagedDictionary* dictionary = find(id);
    if (isClosed() || dictionary == nullptr) {
      settling_.erase(found);
      continue;
    }
    // The reload's end looks again; a stopped one waits for its stand-in to report a change.
    if (found->second->loading || found->second->stopped) continue;
    looking.emplace_back(id, found->second);
    sources.push_back(*dictionary->sourceURL());
  }
  // Each folder is listed once for all its settling dictionaries.
  std::vector<FileSet> sets = fileSetsOf(sources);
  for (std::size_t i = 0; i < looking.size(); ++i) {
    const auto& [id, settling] = looking[i];
    if (sets[i] == settling->seen) {
      ++settling->quietLooks;
    } else {
      settling->seen = std::move(sets[i]);
      settling->quietLooks = 0;
    }
    if (settling->quietLooks >= kQuietLooks) {
      reloadReplaced(id);
      continue;
    }
    scheduleLook(id);
  }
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
  indexingLog().notice("[reload] dictionary {}: its files settled; loading it again", logged(dictionary->title()));
  found->second->loading = true;
  reloading_.insert(id);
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
  reloading_.erase(request.id);
  const auto found = settling_.find(request.id);
  if (found == settling_.end()) return;
  const std::shared_ptr<Settling> settling = found->second;
  settling->loading = false;
  if (base::categoryOf(error) == base::ErrorCategory::cancelled || isClosed()) {
    settling_.erase(found);
    return;
  }
  const library::ManagedDictionary* current = find(request.id);
  const auto it = current == nullptr ? dictionaries_.end() : dictionaries_.begin() + (current - dictionaries_.data());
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
    indexingLog().notice("[reload] dictionary {}: loaded again from its files", logged(result->source->title()));
    const bool indexBacked = result->source->isIndexBacked();
    *it = library::ManagedDictionary(it->id(), it->sourceURL(), std::move(result->source), std::move(result->companions),
                                     it->enabled, it->indexingEnabled && indexBacked, it->fullTextEnabled,
                                     it->fuzzyEnabled, it->bodyEnabled);
    changeAfterReload();
    return;
  }
  UnavailableReason reason = unavailableReason(request.url, error);
  if (reason.kind == UnavailableKind::missingFile && goneForGood(reason.file, settling->loadedFrom)) {
    // Gone for good (the files settled without it): unavailable, as a start would find it.
    settling_.erase(found);
    indexingLog().notice("[reload] dictionary unavailable: {}", logged(reason.line));
    loadFailures_[lowerCasedPath(request.id.toString())] = std::move(reason);
    dictionaries_.erase(it);
    positionsStale_ = true;
    changeAfterReload();
    return;
  }
  // The files stood still and were read unchanged, and still do not open (a data file that does
  // not belong with its index, one cut short): the dictionary says so with the failure's own
  // reason, and nobody looks at its files again until a look-up finds one of them changed.
  reason = settledFailureReason(request.url, error);
  indexingLog().notice("[reload] dictionary {}: its files settled but do not open ({}); unavailable until one changes",
                       logged(it->title()), logged(reason.line));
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
  changeAfterReload();
}

}  // namespace tarnwick::manager
