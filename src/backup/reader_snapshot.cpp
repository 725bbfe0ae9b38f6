#include "backup/reader_snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "indexes/dictionary_item.h"
#include "l10n/settings_l10n.h"
#include "settings/user_settings.h"
#include "text/unicode.h"

namespace tarnwick::backup {

namespace fs = std::filesystem;

std::string renderText(std::string_view key, std::vector<l10n::Argument> arguments, const std::string& locale) {
  return l10n::SettingsL10n::render(key, arguments, locale.empty() ? std::nullopt : std::optional<std::string>(locale));
}

std::string nothingImported(const std::string& locale) { return renderText("Nothing imported.", {}, locale); }

std::string standardizedPath(std::string_view path) {
  if (path.empty()) return {};
  std::string normal = fs::path(std::string(path)).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  // Canonically equivalent spellings name the same dictionary.
  return text::nfc(normal);
}

bool isLoadablePath(std::string_view path) {
  if (path.empty() || path.size() > kMaxImportedPath || path.find('\0') != std::string_view::npos) return false;
  const fs::path p{std::string(path)};
  return p.is_absolute() && library::dictionaryItemAt(p).has_value();
}

// Whether a path that is no loadable file names something all the same: a folder that is no
// dictionary, a device, a pipe or a socket — not a file, rather than a missing one.
bool namesSomethingElse(std::string_view path) {
  if (path.empty() || path.size() > kMaxImportedPath || path.find('\0') != std::string_view::npos) return false;
  const fs::path p{std::string(path)};
  struct stat info {};
  return p.is_absolute() && ::stat(p.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

void captureSnapshot(ReaderSnapshotPort& port, const std::set<SnapshotCategory>& categories,
                     std::function<void(SettingsSnapshot)> done) {
  SettingsSnapshot snapshot;
  const auto wants = [&](SnapshotCategory c) { return categories.contains(c); };
  if (wants(SnapshotCategory::settings) || wants(SnapshotCategory::dictionaries) || wants(SnapshotCategory::groups)) {
    SettingsSnapshot::Configuration configuration;
    if (wants(SnapshotCategory::settings)) configuration.settings = settings::UserSettings::exportSettings(port.settingsStore());
    const auto live = port.dictionaries();
    if (wants(SnapshotCategory::dictionaries)) {
      std::vector<SettingsSnapshot::Dict> list;
      for (const auto& d : live) {
        if (d.path) list.push_back({standardizedPath(d.path->string()), d.format, d.enabled, d.indexingEnabled});
      }
      configuration.dictionaries = std::move(list);
    }
    if (wants(SnapshotCategory::groups)) {
      std::vector<SettingsSnapshot::Group> list;
      for (const auto& g : port.groups()) {
        SettingsSnapshot::Group group{g.name, {}};
        for (const auto& member : g.memberIDs) {
          const auto it = std::find_if(live.begin(), live.end(), [&](const auto& d) { return d.id == member; });
          if (it != live.end() && it->path) group.memberPaths.push_back(standardizedPath(it->path->string()));
        }
        list.push_back(std::move(group));
      }
      configuration.groups = std::move(list);
    }
    snapshot.configuration = std::move(configuration);
  }
  if (!wants(SnapshotCategory::history)) {
    done(std::move(snapshot));
    return;
  }
  port.exportHistory([snapshot = std::move(snapshot), done = std::move(done)](
                         std::optional<std::vector<SettingsSnapshot::HistoryEntry>> history) mutable {
    snapshot.history = std::move(history);  // nothing read: the member stays out
    done(std::move(snapshot));
  });
}

namespace {

// Appends `id` unless `seen` holds it already (a repeated path keeps its first place).
void appendOnce(std::vector<dict::Uuid>& list, std::unordered_set<dict::Uuid>& seen, const dict::Uuid& id) {
  if (seen.insert(id).second) list.push_back(id);
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::string(count == 1 ? one : many);
}

// The identifier of each live dictionary by its standardized path (the first in library order).
std::unordered_map<std::string, dict::Uuid> byStandardizedPath(const std::vector<LiveDictionary>& live) {
  std::unordered_map<std::string, dict::Uuid> ids;
  for (const auto& d : live) {
    if (d.path) ids.emplace(standardizedPath(d.path->string()), d.id);
  }
  return ids;
}

struct Merge : std::enable_shared_from_this<Merge> {
  std::shared_ptr<ReaderSnapshotPort> port;
  std::shared_ptr<const SettingsSnapshot> snapshot;
  std::set<SnapshotCategory> categories;
  bool replaceHistory = false;
  std::string locale;
  std::function<void(std::string)> done;
  std::vector<std::string> parts;

  // The library stage, filled on the pool between the steps on the UI executor.
  std::unordered_set<dict::Uuid> earlier;       // the dictionaries before any file was loaded
  std::unordered_set<std::string> requested;    // standardized paths of the files to load
  std::vector<fs::path> toLoad;
  std::size_t missing = 0;
  std::size_t notFiles = 0;  // folders that are no dictionary, devices, pipes
  std::vector<std::string> loadFailures;
  library::LibraryChanges changes;
  std::size_t added = 0;
  std::size_t groupsApplied = 0;

  std::string render(std::string_view key, std::vector<l10n::Argument> arguments = {}) const {
    return renderText(key, std::move(arguments), locale);
  }
  bool stopped() {
    if (!port->isClosed()) return false;
    done(render("Import cancelled."));
    return true;
  }
  bool wants(SnapshotCategory c) const { return categories.contains(c); }
  const SettingsSnapshot::Configuration* configuration() const {
    return snapshot->configuration ? &*snapshot->configuration : nullptr;
  }
  // The file's dictionaries and groups, when chosen and present.
  const std::vector<SettingsSnapshot::Dict>* records() const {
    const auto* c = configuration();
    return wants(SnapshotCategory::dictionaries) && c && c->dictionaries ? &*c->dictionaries : nullptr;
  }
  const std::vector<SettingsSnapshot::Group>* fileGroups() const {
    const auto* c = configuration();
    return wants(SnapshotCategory::groups) && c && c->groups ? &*c->groups : nullptr;
  }

  void start() {
    if (stopped()) return;
    if (wants(SnapshotCategory::settings) && configuration() && configuration()->settings) {
      settings::UserSettings::importSettings(*configuration()->settings, port->settingsStore());
      port->settingsImported();
      parts.push_back(render("settings"));
    }
    library();
  }

  void library() {
    if (!records() && !fileGroups()) {
      history();
      return;
    }
    port->ensureStore([self = shared_from_this()] {
      if (self->stopped()) return;
      if (self->records()) {
        self->loadMissingFiles();
      } else {
        self->planLibrary();
      }
    });
  }

  // Loads the files of records that name a loadable file not in the library yet.
  void loadMissingFiles() {
    auto live = port->dictionaries();
    for (const auto& d : live) earlier.insert(d.id);
    port->inBackground([self = shared_from_this(), live = std::move(live)] { self->findFilesToLoad(live); },
                       [self = shared_from_this()] {
                         if (self->stopped()) return;
                         if (self->toLoad.empty()) return self->planLibrary();
                         self->port->loadFiles(std::move(self->toLoad), [self](std::vector<std::string> failures) {
                           if (self->stopped()) return;
                           self->loadFailures = std::move(failures);
                           self->planLibrary();
                         });
                       });
  }

  // On the pool.
  void findFilesToLoad(const std::vector<LiveDictionary>& live) {
    const auto livePaths = byStandardizedPath(live);
    std::size_t present = 0;
    for (const auto& r : *records()) {
      if (!isLoadablePath(r.path)) {
        if (namesSomethingElse(r.path)) ++notFiles;
        continue;
      }
      ++present;
      std::string standard = standardizedPath(r.path);
      if (livePaths.contains(standard) || !requested.insert(std::move(standard)).second) continue;
      toLoad.emplace_back(r.path);
    }
    missing = records()->size() - present - notFiles;
  }

  void planLibrary() {
    port->inBackground(
        [self = shared_from_this(), live = port->dictionaries(), groups = port->groups()] { self->planChanges(live, groups); },
        [self = shared_from_this()] {
          if (self->stopped()) return;
          self->port->applyLibrary(std::move(self->changes), [self](std::optional<std::string> failure) {
            if (self->stopped()) return;
            self->libraryApplied(std::move(failure));
          });
        });
  }

  // On the pool: the switches, order and groups the file asks of the library as it is now.
  void planChanges(const std::vector<LiveDictionary>& live, const std::vector<LiveGroup>& liveGroups) {
    const auto ids = byStandardizedPath(live);
    const auto idOf = [&](const std::string& path) -> std::optional<dict::Uuid> {
      if (path.size() > kMaxImportedPath) return std::nullopt;
      const auto it = ids.find(standardizedPath(path));
      return it == ids.end() ? std::nullopt : std::optional<dict::Uuid>(it->second);
    };
    if (records()) {
      std::unordered_set<dict::Uuid> ordered;
      for (const auto& r : *records()) {
        if (const auto id = idOf(r.path)) {
          changes.enabled.push_back({*id, r.enabled});
          appendOnce(changes.order, ordered, *id);
        }
      }
      for (const auto& d : live) {
        if (!earlier.contains(d.id) && d.path && requested.contains(standardizedPath(d.path->string()))) ++added;
      }
    }
    if (fileGroups()) {
      std::unordered_map<std::string, dict::Uuid> existing;  // live groups by name (the first of a name)
      for (const auto& g : liveGroups) existing.emplace(text::nfc(g.name), g.id);
      std::unordered_map<std::string, std::size_t> planned;  // a name's place in changes.groups
      for (const auto& g : *fileGroups()) {
        if (g.name.empty() || g.name.size() > kMaxImportedName) continue;
        std::vector<dict::Uuid> members;
        std::unordered_set<dict::Uuid> seen;
        for (const auto& path : g.memberPaths) {
          if (const auto id = idOf(path)) appendOnce(members, seen, *id);
        }
        // A later group of a name refills the group an earlier one matched or made.
        std::string name = text::nfc(g.name);
        if (const auto it = planned.find(name); it != planned.end()) {
          changes.groups[it->second].memberIDs = std::move(members);
        } else {
          const auto match = existing.find(name);
          changes.groups.push_back({match == existing.end() ? std::nullopt : std::optional<dict::Uuid>(match->second), g.name,
                                    std::move(members)});
          planned.emplace(std::move(name), changes.groups.size() - 1);
        }
      }
      // The groups the library gets, not the file's entries: entries of one name fill one group.
      groupsApplied = changes.groups.size();
    }
  }

  void libraryApplied(std::optional<std::string> failure) {
    if (records()) {
      if (!loadFailures.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < loadFailures.size(); ++i) joined += (i ? "; " : "") + loadFailures[i];
        parts.push_back(std::move(joined));
      }
      std::string part = render("%@ dictionar%@ added", {std::to_string(added), plural(added, "y", "ies")});
      if (missing > 0) part += render(", %@ missing file%@ skipped", {std::to_string(missing), plural(missing, "", "s")});
      if (notFiles > 0) part += render(", %@ skipped: not a file (a folder, device or pipe)", {std::to_string(notFiles)});
      parts.push_back(std::move(part));
    }
    if (failure) return fail(*failure);
    if (fileGroups()) {
      parts.push_back(render("%@ group%@", {std::to_string(groupsApplied), plural(groupsApplied, "", "s")}));
    }
    history();
  }

  void history() {
    if (!wants(SnapshotCategory::history) || !snapshot->history) {
      finish();
      return;
    }
    std::vector<SettingsSnapshot::HistoryEntry> entries;
    for (const auto& h : *snapshot->history) {
      if (!h.query.empty() && h.query.size() <= kMaxImportedQuery) entries.push_back(h);
    }
    if (entries.empty() && replaceHistory) {
      // Replacing with nothing would wipe the history: refused, the part left out.
      finish();
      return;
    }
    port->applyHistory(std::move(entries), replaceHistory, locale, [self = shared_from_this()](StageOutcome outcome) {
      if (self->stopped()) return;
      if (outcome.failure) return self->fail(*outcome.failure);
      if (outcome.part) self->parts.push_back(std::move(*outcome.part));
      self->finish();
    });
  }

  std::string summary() const {
    std::string text = render("Imported: ");
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    return text + ".";
  }

  // A store refused its write and was left as it was: what came before stays, nothing after runs.
  void fail(const std::string& reason) {
    const std::string failed = render("Import failed: %@", {reason});
    done(parts.empty() ? failed : summary() + " " + failed);
  }

  void finish() {
    if (stopped()) return;
    done(parts.empty() ? render("Nothing imported.") : summary());
  }
};

// Counts over the limits of import_limits.h.
std::optional<OverLimit> overLimit(const SettingsSnapshot& snapshot) {
  if (const auto& c = snapshot.configuration; c && c->groups) {
    if (c->groups->size() > kMaxImportedGroups) return OverLimit{ImportLimit::groups, c->groups->size(), kMaxImportedGroups};
    for (const auto& g : *c->groups) {
      if (g.memberPaths.size() > kMaxGroupMembers) {
        return OverLimit{ImportLimit::groupMembers, g.memberPaths.size(), kMaxGroupMembers};
      }
    }
  }
  if (snapshot.history && snapshot.history->size() > kMaxImportedHistory) {
    return OverLimit{ImportLimit::historyEntries, snapshot.history->size(), kMaxImportedHistory};
  }
  return std::nullopt;
}

// The reader's section as decoded from a file.
struct ReaderSection final : DecodedSection {
  SettingsSnapshot snapshot;
  std::set<std::string> categories() const override {
    std::set<std::string> ids;
    for (SnapshotCategory c : categoriesIn(snapshot)) ids.insert(std::string(idOf(c)));
    return ids;
  }
};

// The reader's section decoded as it is parsed. Everything but the groups' member paths becomes
// a document read by the section's rules; the member paths (up to ten million in a file at the
// limits) go straight into lists of their own. A count over a limit stops the keeping at once
// (the rest is only counted, so the refusal names the file's whole count), and no document of
// the paths is ever built.
class ReaderSectionDecoder final : public SectionDecoder {
 public:
  void null() override { value([&] { builder_.null(); }); }
  void boolean(bool v) override { value([&] { builder_.boolean(v); }); }
  void number_integer(std::int64_t v) override { value([&] { builder_.number_integer(v); }); }
  void number_unsigned(std::uint64_t v) override { value([&] { builder_.number_unsigned(v); }); }
  void number_float(double v) override { value([&] { builder_.number_float(v, {}); }); }
  void string(std::string& v) override {
    if (error_) return;
    if (!frames_.empty() && frames_.back().place == Place::memberPaths) {
      ++frames_.back().items;
      if (keeping()) members_[group_].push_back(std::move(v));
      counted(frames_.back());
      return;
    }
    value([&] { builder_.string(v); });
  }
  void start_object() override { open(false, [&] { builder_.start_object(static_cast<std::size_t>(-1)); }); }
  void key(std::string& v) override {
    if (error_) return;
    frames_.back().key = v;
    if (keeping()) builder_.key(v);
  }
  void end_object() override { close([&] { builder_.end_object(); }); }
  void start_array() override { open(true, [&] { builder_.start_array(static_cast<std::size_t>(-1)); }); }
  void end_array() override { close([&] { builder_.end_array(); }); }

  SectionRead finish() override {
    if (error_) return *error_;
    for (const auto* over : {&groupsOver_, &membersOver_, &historyOver_}) {
      if (*over) return ImportError{**over};
    }
    auto snapshot = snapshotFromJson(document_);
    document_ = nlohmann::json();
    if (!snapshot) return ImportError{Unreadable{}};
    if (auto& c = snapshot->configuration; c && c->groups) {
      for (std::size_t i = 0; i < c->groups->size() && i < members_.size(); ++i) {
        (*c->groups)[i].memberPaths = std::move(members_[i]);
      }
    }
    members_.clear();
    if (const auto over = overLimit(*snapshot)) return ImportError{*over};
    auto decoded = std::make_shared<ReaderSection>();
    decoded->snapshot = std::move(*snapshot);
    return std::shared_ptr<const DecodedSection>(std::move(decoded));
  }

 private:
  enum class Place { other, groups, group, memberPaths, history };
  struct Frame {
    bool array = false;
    Place place = Place::other;
    std::string key;        // the member being read (objects)
    std::size_t items = 0;  // values begun so far (arrays)
    bool over = false;      // this list went over its limit first
  };

  // Nothing is kept once the section is refused: the document's builder is never fed again.
  bool keeping() const { return !error_ && !groupsOver_ && !membersOver_ && !historyOver_; }
  void stopKeeping() {
    document_ = nlohmann::json();
    members_ = {};
  }
  void fail() {
    error_ = Unreadable{};
    stopKeeping();
    frames_ = {};
  }
  // A list of `frame`'s place counted one more value: past its limit the section is refused, and
  // the first list over its limit goes on counting.
  void counted(Frame& frame) {
    std::optional<OverLimit>* slot = nullptr;
    OverLimit over;
    switch (frame.place) {
      case Place::groups: slot = &groupsOver_, over = {ImportLimit::groups, 0, kMaxImportedGroups}; break;
      case Place::memberPaths: slot = &membersOver_, over = {ImportLimit::groupMembers, 0, kMaxGroupMembers}; break;
      case Place::history: slot = &historyOver_, over = {ImportLimit::historyEntries, 0, kMaxImportedHistory}; break;
      case Place::other:
      case Place::group: return;
    }
    if (frame.items <= over.maximum) return;
    if (frame.over) {
      (*slot)->count = frame.items;
    } else if (!*slot) {
      frame.over = true;
      over.count = frame.items;
      *slot = over;
      stopKeeping();
    }
  }
  // A value begins inside the innermost open array or object; false when it breaks the section.
  bool begins() {
    if (error_) return false;
    if (frames_.empty() || !frames_.back().array) return true;
    Frame& parent = frames_.back();
    if (parent.place == Place::memberPaths) {  // a member path that is no string
      fail();
      return false;
    }
    ++parent.items;
    counted(parent);
    return true;
  }
  template <class Build>
  void value(Build build) {
    if (begins() && keeping()) build();
  }
  // Where a new array or object stands: the section's "groups" and "history" lists, a group,
  // a group's "memberPaths".
  Place placeOf(bool array) const {
    const std::size_t depth = frames_.size();
    if (array && depth == 1 && frames_[0].key == "history") return Place::history;
    if (array && depth == 2 && frames_[0].key == "configuration" && !frames_[1].array && frames_[1].key == "groups") {
      return Place::groups;
    }
    if (!array && depth >= 1 && frames_.back().place == Place::groups) return Place::group;
    if (array && depth >= 1 && frames_.back().place == Place::group && frames_.back().key == "memberPaths") {
      return Place::memberPaths;
    }
    return Place::other;
  }
  template <class Build>
  void open(bool array, Build build) {
    if (!begins()) return;
    const Place place = placeOf(array);
    if (place == Place::groups) members_.clear();  // a repeated "groups" replaces the earlier
    if (place == Place::group) group_ = frames_.back().items - 1;
    if (place == Place::memberPaths && keeping()) {
      if (members_.size() <= group_) members_.resize(group_ + 1);
      members_[group_].clear();  // a repeated "memberPaths" replaces the earlier
    }
    frames_.push_back({array, place, {}, 0, false});
    if (keeping()) build();
  }
  template <class Build>
  void close(Build build) {
    if (error_) return;
    frames_.pop_back();
    if (keeping()) build();
  }

  nlohmann::json document_;
  nlohmann::detail::json_sax_dom_parser<nlohmann::json> builder_{document_, false};
  std::vector<Frame> frames_;
  std::vector<std::vector<std::string>> members_;  // by the group's place in "groups"
  std::size_t group_ = 0;
  std::optional<ImportError> error_;
  std::optional<OverLimit> groupsOver_, membersOver_, historyOver_;
};

}  // namespace

void mergeSnapshot(std::shared_ptr<ReaderSnapshotPort> port, std::shared_ptr<const SettingsSnapshot> snapshot,
                   const std::set<SnapshotCategory>& categories, bool replaceHistory, std::string locale,
                   std::function<void(std::string)> done) {
  auto merge = std::make_shared<Merge>();
  merge->port = std::move(port);
  merge->snapshot = std::move(snapshot);
  merge->categories = categories;
  merge->replaceHistory = replaceHistory;
  merge->locale = std::move(locale);
  merge->done = std::move(done);
  merge->start();
}

std::string ReaderSnapshotContributor::displayName(const std::string& locale) const {
  return renderText("Dictionary reader", {}, locale);
}

std::vector<CategoryDescriptor> ReaderSnapshotContributor::categories(const std::string& locale) const {
  return {{"settings", renderText("App settings", {}, locale), true},
          {"dictionaries", renderText("Dictionaries (paths, enabled, order)", {}, locale), true},
          {"groups", renderText("Groups", {}, locale), true},
          {"history", renderText("Lookup history", {}, locale), false}};
}

void ReaderSnapshotContributor::exportSection(const std::set<std::string>& ids, std::function<void(std::string)> done) {
  captureSnapshot(*port_, categoriesFromIDs(ids), [done = std::move(done)](SettingsSnapshot snapshot) {
    done(encodeSection(snapshot).value_or(std::string()));
  });
}

std::unique_ptr<SectionDecoder> ReaderSnapshotContributor::sectionDecoder() const {
  return std::make_unique<ReaderSectionDecoder>();
}

SectionRead ReaderSnapshotContributor::decodeSection(const nlohmann::json& section) const {
  auto snapshot = snapshotFromJson(section);
  if (!snapshot) return ImportError{Unreadable{}};
  if (const auto over = overLimit(*snapshot)) return ImportError{*over};
  auto decoded = std::make_shared<ReaderSection>();
  decoded->snapshot = std::move(*snapshot);
  return std::shared_ptr<const DecodedSection>(std::move(decoded));
}

void ReaderSnapshotContributor::importSection(std::shared_ptr<const DecodedSection> section,
                                              const std::set<std::string>& ids, const ImportOptions& options,
                                              std::function<void(std::string)> done) {
  const auto reader = std::dynamic_pointer_cast<const ReaderSection>(section);
  if (!reader) {
    done(renderText("couldn't read section", {}, options.locale));
    return;
  }
  mergeSnapshot(port_, std::shared_ptr<const SettingsSnapshot>(reader, &reader->snapshot), categoriesFromIDs(ids),
                options.replaceHistory, options.locale, std::move(done));
}

const SettingsSnapshot* readerSnapshotOf(const DecodedSection& section) {
  const auto* reader = dynamic_cast<const ReaderSection*>(&section);
  return reader != nullptr ? &reader->snapshot : nullptr;
}

SnapshotAggregator makeReaderAggregator(std::string generator, std::shared_ptr<ReaderSnapshotPort> port) {
  return SnapshotAggregator(std::move(generator), {std::make_shared<ReaderSnapshotContributor>(std::move(port))},
                            nothingImported);
}

}  // namespace tarnwick::backup
