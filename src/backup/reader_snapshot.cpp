#include "backup/reader_snapshot.h"

#include <algorithm>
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

// The first live dictionary with a path whose standardized form is `standard`.
std::optional<dict::Uuid> liveDictionary(const std::vector<LiveDictionary>& live, const std::string& standard) {
  for (const auto& d : live) {
    if (d.path && standardizedPath(d.path->string()) == standard) return d.id;
  }
  return std::nullopt;
}

// Appends `id` unless it is there already (a repeated path keeps its first place).
void appendOnce(std::vector<dict::Uuid>& list, const dict::Uuid& id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::string(count == 1 ? one : many);
}

struct Merge : std::enable_shared_from_this<Merge> {
  std::shared_ptr<ReaderSnapshotPort> port;
  SettingsSnapshot snapshot;
  std::set<SnapshotCategory> categories;
  bool replaceHistory = false;
  std::string locale;
  std::function<void(std::string)> done;
  std::vector<std::string> parts;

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
    return snapshot.configuration ? &*snapshot.configuration : nullptr;
  }

  void start() {
    if (stopped()) return;
    if (wants(SnapshotCategory::settings) && configuration() && configuration()->settings) {
      settings::UserSettings::importSettings(*configuration()->settings, port->settingsStore());
      port->settingsImported();
      parts.push_back(render("settings"));
    }
    dictionaries();
  }

  void dictionaries() {
    if (!wants(SnapshotCategory::dictionaries) || !configuration() || !configuration()->dictionaries) {
      groups();
      return;
    }
    port->ensureStore([self = shared_from_this()] {
      if (self->stopped()) return;
      const auto& records = *self->configuration()->dictionaries;
      std::unordered_set<std::string> livePaths;
      std::unordered_set<dict::Uuid> earlier;
      for (const auto& d : self->port->dictionaries()) {
        earlier.insert(d.id);
        if (d.path) livePaths.insert(standardizedPath(d.path->string()));
      }
      std::vector<fs::path> toLoad;
      auto requested = std::make_shared<std::unordered_set<std::string>>();
      std::size_t present = 0;
      for (const auto& r : records) {
        if (!isLoadablePath(r.path)) continue;
        ++present;
        const std::string standard = standardizedPath(r.path);
        if (livePaths.contains(standard) || requested->contains(standard)) continue;
        requested->insert(standard);
        toLoad.emplace_back(r.path);
      }
      const std::size_t missing = records.size() - present;
      auto after = [self, earlier = std::move(earlier), requested, missing](std::vector<std::string> failures) {
        if (self->stopped()) return;
        const auto live = self->port->dictionaries();
        std::vector<dict::Uuid> order;
        for (const auto& r : *self->configuration()->dictionaries) {
          if (r.path.size() > kMaxImportedPath) continue;
          if (const auto id = liveDictionary(live, standardizedPath(r.path))) {
            self->port->setEnabled(r.enabled, *id);
            appendOnce(order, *id);
          }
        }
        if (!order.empty()) self->port->setOrder(order);
        std::size_t added = 0;
        for (const auto& d : self->port->dictionaries()) {
          if (!earlier.contains(d.id) && d.path && requested->contains(standardizedPath(d.path->string()))) ++added;
        }
        if (!failures.empty()) {
          std::string joined;
          for (std::size_t i = 0; i < failures.size(); ++i) joined += (i ? "; " : "") + failures[i];
          self->parts.push_back(std::move(joined));
        }
        std::string part = self->render("%@ dictionar%@ added", {std::to_string(added), plural(added, "y", "ies")});
        if (missing > 0) {
          part += self->render(", %@ missing file%@ skipped", {std::to_string(missing), plural(missing, "", "s")});
        }
        self->parts.push_back(std::move(part));
        self->groups();
      };
      if (toLoad.empty()) {
        after({});
      } else {
        self->port->loadFiles(std::move(toLoad), std::move(after));
      }
    });
  }

  void groups() {
    if (!wants(SnapshotCategory::groups) || !configuration() || !configuration()->groups) {
      history();
      return;
    }
    port->ensureStore([self = shared_from_this()] {
      if (self->stopped()) return;
      const auto live = self->port->dictionaries();
      const auto& fileGroups = *self->configuration()->groups;
      std::size_t applied = 0;
      for (const auto& g : fileGroups) {
        if (g.name.empty() || g.name.size() > kMaxImportedName) continue;
        std::vector<dict::Uuid> members;
        for (const auto& path : g.memberPaths) {
          if (path.size() > kMaxImportedPath) continue;
          if (const auto id = liveDictionary(live, standardizedPath(path))) appendOnce(members, *id);
        }
        const auto current = self->port->groups();
        const std::string name = text::nfc(g.name);
        const auto it = std::find_if(current.begin(), current.end(),
                                     [&](const LiveGroup& group) { return text::nfc(group.name) == name; });
        const dict::Uuid id = it != current.end() ? it->id : self->port->createGroup(g.name);
        self->port->setGroupMembers(id, members);
        ++applied;
      }
      self->parts.push_back(self->render("%@ group%@", {std::to_string(applied), plural(applied, "", "s")}));
      self->history();
    });
  }

  void history() {
    if (!wants(SnapshotCategory::history) || !snapshot.history) {
      finish();
      return;
    }
    std::vector<SettingsSnapshot::HistoryEntry> entries;
    for (const auto& h : *snapshot.history) {
      if (!h.query.empty() && h.query.size() <= kMaxImportedQuery) entries.push_back(h);
    }
    if (entries.empty() && replaceHistory) {
      // Replacing with nothing would wipe the history: refused, the part left out.
      finish();
      return;
    }
    port->applyHistory(std::move(entries), replaceHistory, locale,
                       [self = shared_from_this()](std::optional<std::string> line) {
                         if (line) self->parts.push_back(std::move(*line));
                         self->finish();
                       });
  }

  void finish() {
    if (stopped()) return;
    if (parts.empty()) {
      done(render("Nothing imported."));
      return;
    }
    std::string summary = render("Imported: ");
    for (std::size_t i = 0; i < parts.size(); ++i) summary += (i ? ", " : "") + parts[i];
    done(summary + ".");
  }
};

}  // namespace

void mergeSnapshot(std::shared_ptr<ReaderSnapshotPort> port, SettingsSnapshot snapshot,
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

std::set<std::string> ReaderSnapshotContributor::categoriesPresent(const std::string& section) const {
  std::set<std::string> ids;
  if (const auto snapshot = decodeSection(section)) {
    for (SnapshotCategory c : categoriesIn(*snapshot)) ids.insert(std::string(idOf(c)));
  }
  return ids;
}

void ReaderSnapshotContributor::importSection(const std::string& section, const std::set<std::string>& ids,
                                              const ImportOptions& options, std::function<void(std::string)> done) {
  auto snapshot = decodeSection(section);
  if (!snapshot) {
    done(renderText("couldn't read section", {}, options.locale));
    return;
  }
  mergeSnapshot(port_, std::move(*snapshot), categoriesFromIDs(ids), options.replaceHistory, options.locale,
                std::move(done));
}

SnapshotAggregator makeReaderAggregator(std::string generator, std::shared_ptr<ReaderSnapshotPort> port) {
  return SnapshotAggregator(std::move(generator), {std::make_shared<ReaderSnapshotContributor>(std::move(port))},
                            nothingImported);
}

}  // namespace tarnwick::backup
