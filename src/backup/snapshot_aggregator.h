// The backup file's envelope and the aggregator of its sections.
//
// A backup file is one JSON object: "exportedAt" (UTC, whole seconds, "Z"), "generator" (the
// application that wrote it), "modules" (one member per contributor: its snapshot key → its
// section, an object embedded as JSON) and "schemaVersion" (1). The aggregator owns an ordered
// list of contributors; it writes the envelope around their sections on export, reads a file on
// import (size cap, nesting limit, a top-level object, a schema no newer than ours, then each
// contributor decodes its section, once), tells which categories each contributor found, and
// hands each selected decoded section back to its contributor. It knows nothing of what a
// section holds.
//
// Departures from a plain reading of the file format, each a fault mended:
//   - exportFile() gives nothing (not empty bytes) when the envelope cannot be written, so no
//     caller can write an empty file over a good backup.
//   - Files over kMaxBackupBytes or nested deeper than kMaxBackupDepth are unreadable.
//   - Types are checked, never coerced: an envelope member of another type ("schemaVersion": "2",
//     a number for "generator", "modules" that is no object) or a section its contributor cannot
//     read makes the file unreadable; a null member counts as absent.
//   - A file is parsed once: read() validates and decodes every section (off the UI thread in
//     the Backup pane); offering and importing use the decoded sections.
//   - The file is read as a stream of parse events: the envelope's members become a document,
//     each section goes to its contributor's SectionDecoder (which may build no document at all)
//     and a module no contributor knows is skipped unkept, so a large section never exists twice
//     in memory. The heap's freed pages go back to the system after a read and an import.
//
// Threading: read() and available() on any thread; everything else on the UI executor, where
// continuations are called. The aggregator awaits one contributor at a time and keeps nothing
// between calls.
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
// The file holds more than an import may add (import_limits.h): `count` against `maximum`.
struct OverLimit {
  ImportLimit limit = ImportLimit::groups;
  std::size_t count = 0;
  std::size_t maximum = 0;
  friend bool operator==(const OverLimit&, const OverLimit&) = default;
};
using ImportError = std::variant<SchemaTooNew, Unreadable, OverLimit>;

template <class T>
using ImportResult = std::variant<T, ImportError>;

// A section as its contributor decoded it from a file, ready to be offered and applied.
class DecodedSection {
 public:
  virtual ~DecodedSection() = default;
  // The categories the section really holds; empty when it holds nothing usable.
  virtual std::set<std::string> categories() const = 0;
};
using SectionRead = std::variant<std::shared_ptr<const DecodedSection>, ImportError>;

// A file read: each contributor's decoded section by its key. A contributor whose key the file
// lacks (or holds as null) has none.
using ReadBackup = std::map<std::string, std::shared_ptr<const DecodedSection>>;

// The parse events of one section, fed straight from the file, so that a contributor can decode
// a large section without a document of it (nlohmann's SAX events, each answered true). The
// events of one section value only; finish() is called once, after the envelope was found good.
class SectionDecoder {
 public:
  virtual ~SectionDecoder() = default;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void number_integer(std::int64_t value) = 0;
  virtual void number_unsigned(std::uint64_t value) = 0;
  virtual void number_float(double value) = 0;
  virtual void string(std::string& value) = 0;
  virtual void start_object() = 0;
  virtual void key(std::string& value) = 0;
  virtual void end_object() = 0;
  virtual void start_array() = 0;
  virtual void end_array() = 0;
  virtual SectionRead finish() = 0;
};

class SnapshotContributor {
 public:
  virtual ~SnapshotContributor() = default;
  virtual std::string snapshotKey() const = 0;
  virtual std::string displayName(const std::string& locale) const = 0;
  virtual std::vector<CategoryDescriptor> categories(const std::string& locale) const = 0;
  // The section's compact JSON text (an object) holding only the given categories; empty text
  // when it cannot be written. `done` on the UI executor.
  virtual void exportSection(const std::set<std::string>& categories, std::function<void(std::string)> done) = 0;
  // Decodes a section (its value as parsed from the file): Unreadable when it breaks the
  // section's rules, OverLimit when it holds more than an import may add. Safe on any thread.
  virtual SectionRead decodeSection(const nlohmann::json& section) const = 0;
  // The decoder of this contributor's section as the file is parsed; by default one that builds
  // the section's document and gives it to decodeSection in finish().
  virtual std::unique_ptr<SectionDecoder> sectionDecoder() const;
  // Applies the chosen categories of a section it decoded; `done` gets the one summary line.
  virtual void importSection(std::shared_ptr<const DecodedSection> section, const std::set<std::string>& categories,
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
  // Validates the envelope and has each contributor decode its section: the one parse of a
  // file, safe on any thread (it asks only the contributors' decodeSection).
  ImportResult<ReadBackup> read(std::string_view file) const;
  // What a read file offers, per contributor (only contributors with a category appear).
  static SelectionMap available(const ReadBackup& backup);
  // Asks each selected contributor in turn to apply its decoded section.
  void importRead(ReadBackup backup, const SelectionMap& selections, const ImportOptions& options,
                  std::function<void(std::string)> done);

  // read() and available() in one.
  ImportResult<SelectionMap> availableSelections(std::string_view file) const;
  // read() and importRead() in one: a refused file reaches `done` before any contributor ran.
  void importFile(std::string_view file, const SelectionMap& selections, const ImportOptions& options,
                  std::function<void(ImportResult<std::string>)> done);

 private:
  ImportResult<ReadBackup> readStream(std::string_view file) const;

  std::string generator_;
  std::vector<std::shared_ptr<SnapshotContributor>> contributors_;
  Localizer nothingImported_;
};

}  // namespace tarnwick::backup
