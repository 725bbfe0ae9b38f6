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

// The member `name` of the envelope when present and not null.
const nlohmann::json* envelopeMember(const nlohmann::json& envelope, const char* name) {
  const auto it = envelope.find(name);
  return it == envelope.end() || it->is_null() ? nullptr : &*it;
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

ImportResult<ReadBackup> SnapshotAggregator::read(std::string_view file) const {
  const auto parsed = parseBounded(file);
  if (!parsed || !parsed->is_object()) return ImportError{Unreadable{}};
  if (const auto* version = envelopeMember(*parsed, "schemaVersion")) {
    if (!version->is_number_integer()) return ImportError{Unreadable{}};
    // An unsigned value beyond the signed range is newer than any schema too.
    if (version->is_number_unsigned() && version->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return ImportError{SchemaTooNew{INT64_MAX}};
    }
    const auto number = version->get<std::int64_t>();
    if (number > kCurrentSchemaVersion) return ImportError{SchemaTooNew{number}};
  }
  for (const char* text : {"exportedAt", "generator"}) {
    if (const auto* member = envelopeMember(*parsed, text); member && !member->is_string()) return ImportError{Unreadable{}};
  }
  ReadBackup backup;
  const auto* modules = envelopeMember(*parsed, "modules");
  if (!modules) return backup;
  if (!modules->is_object()) return ImportError{Unreadable{}};
  for (const auto& c : contributors_) {
    const auto* module = envelopeMember(*modules, c->snapshotKey().c_str());
    if (!module) continue;
    auto section = c->decodeSection(*module);
    if (auto* error = std::get_if<ImportError>(&section)) return *error;
    backup.emplace(c->snapshotKey(), std::move(std::get<0>(section)));
  }
  return backup;
}

SelectionMap SnapshotAggregator::available(const ReadBackup& backup) {
  SelectionMap offered;
  for (const auto& [key, section] : backup) {
    auto present = section->categories();
    if (!present.empty()) offered[key] = std::move(present);
  }
  return offered;
}

ImportResult<SelectionMap> SnapshotAggregator::availableSelections(std::string_view file) const {
  auto backup = read(file);
  if (auto* error = std::get_if<ImportError>(&backup)) return *error;
  return available(std::get<0>(backup));
}

void SnapshotAggregator::importFile(std::string_view file, const SelectionMap& selections,
                                    const ImportOptions& options,
                                    std::function<void(ImportResult<std::string>)> done) {
  auto backup = read(file);
  if (auto* error = std::get_if<ImportError>(&backup)) {
    done(*error);
    return;
  }
  importRead(std::move(std::get<0>(backup)), selections, options,
             [done = std::move(done)](std::string summary) { done(std::move(summary)); });
}

void SnapshotAggregator::importRead(ReadBackup backup, const SelectionMap& selections, const ImportOptions& options,
                                    std::function<void(std::string)> done) {
  struct Run {
    std::vector<std::shared_ptr<SnapshotContributor>> contributors;
    ReadBackup sections;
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
        const auto section = run->sections.find(key);
        if (section == run->sections.end()) continue;
        contributor->importSection(section->second, chosen, run->options, [run, contributor](std::string line) {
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
  run->sections = std::move(backup);
  run->selections = selections;
  run->options = options;
  run->nothingImported = nothingImported_;
  run->done = std::move(done);
  Run::step(run);
}

}  // namespace tarnwick::backup
