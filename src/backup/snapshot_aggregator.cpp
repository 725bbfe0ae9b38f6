#include "backup/snapshot_aggregator.h"

#include <utility>

namespace tarnwick::backup {

std::set<std::string> SnapshotContributor::defaultCategories(const std::string& locale) const {
  std::set<std::string> ids;
  for (const CategoryDescriptor& c : categories(locale)) {
    if (c.onByDefault) ids.insert(c.id);
  }
  return ids;
}

SnapshotAggregator::SnapshotAggregator(std::string generator,
                                       std::vector<std::shared_ptr<SnapshotContributor>> contributors,
                                       Localizer nothingImported)
    : generator_(std::move(generator)), contributors_(std::move(contributors)),
      nothingImported_(std::move(nothingImported)) {}

SelectionMap SnapshotAggregator::allSelections(const std::string& locale) const {
  SelectionMap all;
  for (const auto& c : contributors_) {
    auto& ids = all[c->snapshotKey()];
    for (const CategoryDescriptor& d : c->categories(locale)) ids.insert(d.id);
  }
  return all;
}

namespace {

const std::set<std::string>& selectionOf(const SelectionMap& selections, const std::string& key) {
  static const std::set<std::string> none;
  const auto it = selections.find(key);
  return it == selections.end() ? none : it->second;
}

// A module's value as compact text, when it is an object or an array that can be written.
std::optional<std::string> sectionText(const nlohmann::json& module) {
  if (!module.is_object() && !module.is_array()) return std::nullopt;
  return writeCompact(module);
}

}  // namespace

void SnapshotAggregator::exportFile(const SelectionMap& selections,
                                    std::function<void(std::optional<std::string>)> done,
                                    std::function<Time()> now) {
  struct Run {
    std::vector<std::shared_ptr<SnapshotContributor>> contributors;
    SelectionMap selections;
    std::string generator;
    nlohmann::json modules = nlohmann::json::object();
    std::function<void(std::optional<std::string>)> done;
    std::function<Time()> now;
    std::size_t next = 0;

    static void step(const std::shared_ptr<Run>& run) {
      while (run->next < run->contributors.size()) {
        const auto contributor = run->contributors[run->next++];
        const std::string key = contributor->snapshotKey();
        const auto& chosen = selectionOf(run->selections, key);
        if (chosen.empty()) continue;
        contributor->exportSection(chosen, [run, key](std::string bytes) {
          if (auto parsed = parseBounded(bytes); parsed && (parsed->is_object() || parsed->is_array())) {
            run->modules[key] = std::move(*parsed);
          }
          step(run);
        });
        return;
      }
      nlohmann::json file = nlohmann::json::object();
      file["exportedAt"] = formatDate(run->now());
      file["generator"] = run->generator;
      file["modules"] = std::move(run->modules);
      file["schemaVersion"] = kCurrentSchemaVersion;
      auto text = writePretty(file);
      if (text && text->empty()) text.reset();
      run->done(std::move(text));
    }
  };
  auto run = std::make_shared<Run>();
  run->contributors = contributors_;
  run->selections = selections;
  run->generator = generator_;
  run->done = std::move(done);
  run->now = std::move(now);
  Run::step(run);
}

ImportResult<std::map<std::string, nlohmann::json>> SnapshotAggregator::parse(std::string_view file) {
  auto parsed = parseBounded(file);
  if (!parsed || !parsed->is_object()) return ImportError{Unreadable{}};
  if (const auto version = parsed->find("schemaVersion"); version != parsed->end() && version->is_number_integer()) {
    // An unsigned value beyond the signed range is newer than any schema too.
    if (version->is_number_unsigned() && version->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return ImportError{SchemaTooNew{INT64_MAX}};
    }
    const auto number = version->get<std::int64_t>();
    if (number > kCurrentSchemaVersion) return ImportError{SchemaTooNew{number}};
  }
  std::map<std::string, nlohmann::json> modules;
  if (const auto m = parsed->find("modules"); m != parsed->end() && m->is_object()) {
    for (auto& [key, value] : m->items()) modules.emplace(key, std::move(value));
  }
  return modules;
}

ImportResult<SelectionMap> SnapshotAggregator::availableSelections(std::string_view file) const {
  auto parsed = parse(file);
  if (auto* error = std::get_if<ImportError>(&parsed)) return *error;
  return availableIn(std::get<0>(parsed));
}

SelectionMap SnapshotAggregator::availableIn(const std::map<std::string, nlohmann::json>& modules) const {
  SelectionMap offered;
  for (const auto& c : contributors_) {
    const auto it = modules.find(c->snapshotKey());
    if (it == modules.end()) continue;
    const auto text = sectionText(it->second);
    if (!text) continue;
    auto present = c->categoriesPresent(*text);
    if (!present.empty()) offered[c->snapshotKey()] = std::move(present);
  }
  return offered;
}

void SnapshotAggregator::importFile(std::string_view file, const SelectionMap& selections,
                                    const ImportOptions& options,
                                    std::function<void(ImportResult<std::string>)> done) {
  auto parsed = parse(file);
  if (auto* error = std::get_if<ImportError>(&parsed)) {
    done(*error);
    return;
  }
  importModules(std::move(std::get<0>(parsed)), selections, options,
                [done = std::move(done)](std::string summary) { done(std::move(summary)); });
}

void SnapshotAggregator::importModules(std::map<std::string, nlohmann::json> modules, const SelectionMap& selections,
                                       const ImportOptions& options, std::function<void(std::string)> done) {
  struct Run {
    std::vector<std::shared_ptr<SnapshotContributor>> contributors;
    std::map<std::string, nlohmann::json> modules;
    SelectionMap selections;
    ImportOptions options;
    Localizer nothingImported;
    std::vector<std::string> lines;
    std::function<void(std::string)> done;
    std::size_t next = 0;

    static void step(const std::shared_ptr<Run>& run) {
      while (run->next < run->contributors.size()) {
        const auto contributor = run->contributors[run->next++];
        const std::string key = contributor->snapshotKey();
        const auto& chosen = selectionOf(run->selections, key);
        if (chosen.empty()) continue;
        const auto module = run->modules.find(key);
        if (module == run->modules.end()) continue;
        const auto text = sectionText(module->second);
        if (!text) continue;
        contributor->importSection(*text, chosen, run->options, [run, contributor](std::string line) {
          if (run->contributors.size() == 1) {
            run->lines.push_back(std::move(line));
          } else {
            run->lines.push_back(contributor->displayName(run->options.locale) + ": " + line);
          }
          step(run);
        });
        return;
      }
      if (run->lines.empty()) {
        run->done(run->nothingImported(run->options.locale));
        return;
      }
      std::string summary;
      for (std::size_t i = 0; i < run->lines.size(); ++i) {
        if (i > 0) summary += '\n';
        summary += run->lines[i];
      }
      run->done(std::move(summary));
    }
  };
  auto run = std::make_shared<Run>();
  run->contributors = contributors_;
  run->modules = std::move(modules);
  run->selections = selections;
  run->options = options;
  run->nothingImported = nothingImported_;
  run->done = std::move(done);
  Run::step(run);
}

}  // namespace tarnwick::backup
