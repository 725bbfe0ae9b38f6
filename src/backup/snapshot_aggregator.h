// The backup file's envelope and the aggregator of its sections.
//
// A backup file is one JSON object: "exportedAt" (UTC, whole seconds, "Z"), "generator" (the
// application that wrote it), "modules" (one member per contributor: its snapshot key → its
// section, an object embedded as JSON) and "schemaVersion" (1). The aggregator owns an ordered
// list of contributors; it writes the envelope around their sections on export, validates the
// envelope on import (size cap, nesting limit, a top-level object, a schema no newer than ours),
// tells which categories each contributor finds in a file, and hands each selected section back
// to its contributor. It knows nothing of what a section holds.
//
// Departures from a plain reading of the file format, each a fault mended:
//   - exportFile() gives nothing (not empty bytes) when the envelope cannot be written, so no
//     caller can write an empty file over a good backup.
//   - Files over kMaxBackupBytes or nested deeper than kMaxBackupDepth are unreadable.
//
// Threading: every call on the UI executor; continuations are called there. The aggregator
// awaits one contributor at a time and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "backup/backup_json.h"

namespace tarnwick::backup {

// Contributor key → the category identifiers chosen (or offered). A missing key is an empty set.
using SelectionMap = std::map<std::string, std::set<std::string>>;

struct CategoryDescriptor {
  std::string id;
  std::string label;  // in the interface language
  bool onByDefault = true;
  friend bool operator==(const CategoryDescriptor&, const CategoryDescriptor&) = default;
};

struct ImportOptions {
  bool replaceHistory = false;
  std::string locale;  // the interface language of summary lines ("de", "he_IL")
};

// Why a file was refused before any contributor ran. Carries no wording of its own.
struct SchemaTooNew {
  std::int64_t version = 0;
  friend bool operator==(const SchemaTooNew&, const SchemaTooNew&) = default;
};
struct Unreadable {
  friend bool operator==(const Unreadable&, const Unreadable&) = default;
};
using ImportError = std::variant<SchemaTooNew, Unreadable>;

template <class T>
using ImportResult = std::variant<T, ImportError>;

class SnapshotContributor {
 public:
  virtual ~SnapshotContributor() = default;
  virtual std::string snapshotKey() const = 0;
  virtual std::string displayName(const std::string& locale) const = 0;
  virtual std::vector<CategoryDescriptor> categories(const std::string& locale) const = 0;
  // The section's compact JSON text (an object) holding only the given categories; empty text
  // when it cannot be written. `done` on the UI executor.
  virtual void exportSection(const std::set<std::string>& categories, std::function<void(std::string)> done) = 0;
  // The categories a section (compact JSON text) really holds; empty when it holds nothing usable.
  virtual std::set<std::string> categoriesPresent(const std::string& section) const = 0;
  // Applies the chosen categories of a section; `done` gets the one summary line.
  virtual void importSection(const std::string& section, const std::set<std::string>& categories,
                             const ImportOptions& options, std::function<void(std::string)> done) = 0;

  // The identifiers of the categories that are on by default.
  std::set<std::string> defaultCategories(const std::string& locale) const;
};

class SnapshotAggregator {
 public:
  static constexpr std::int64_t kCurrentSchemaVersion = 1;
  // Renders "Nothing imported." in a locale.
  using Localizer = std::function<std::string(const std::string& locale)>;

  SnapshotAggregator(std::string generator, std::vector<std::shared_ptr<SnapshotContributor>> contributors,
                     Localizer nothingImported);

  const std::string& generator() const { return generator_; }
  const std::vector<std::shared_ptr<SnapshotContributor>>& contributors() const { return contributors_; }

  SelectionMap allSelections(const std::string& locale) const;
  // The file's bytes, or nothing when the envelope cannot be written. `now` stamps "exportedAt".
  void exportFile(const SelectionMap& selections, std::function<void(std::optional<std::string>)> done,
                  std::function<Time()> now = [] { return std::chrono::system_clock::now(); });
  // What the file offers, per contributor (only contributors with a category appear).
  ImportResult<SelectionMap> availableSelections(std::string_view file) const;
  // Validates, then asks each selected contributor in turn. A refused file reaches `done` before
  // any contributor ran.
  void importFile(std::string_view file, const SelectionMap& selections, const ImportOptions& options,
                  std::function<void(ImportResult<std::string>)> done);

  // The same two steps over modules parse() gave, so that a caller can parse a large file off the
  // UI thread. availableIn() asks only the contributors' categoriesPresent, which must be safe on
  // any thread (the reader's is: it only decodes).
  SelectionMap availableIn(const std::map<std::string, nlohmann::json>& modules) const;
  void importModules(std::map<std::string, nlohmann::json> modules, const SelectionMap& selections,
                     const ImportOptions& options, std::function<void(std::string)> done);

  // The modules of a valid file by key (no "modules" object: none).
  static ImportResult<std::map<std::string, nlohmann::json>> parse(std::string_view file);

 private:
  std::string generator_;
  std::vector<std::shared_ptr<SnapshotContributor>> contributors_;
  Localizer nothingImported_;
};

}  // namespace tarnwick::backup
