// The reader's section of a backup file ("modules" / "dictionaryReader"): its settings,
// dictionaries, groups and look-up history, and the JSON form of each.
//
//   {"configuration": {"dictionaries": [{"enabled", "format", "indexingEnabled", "path"}],
//                      "groups": [{"memberPaths", "name"}],
//                      "settings": {key: bool | number | string}},
//    "history": [{"createdAt": "2025-03-01T09:30:00Z", "query"}]}
//
// Writing: absent members are left out (never null), members in ascending name order, dates in
// whole seconds. Reading: unknown members are ignored at every level; a missing or null optional
// member is absent; a required member missing, null or of another type, a setting value that is
// no boolean, number or string, or a date in another form makes the whole section unreadable.
// "format" is read as plain text.
//
// Plain values and functions; thread-safe.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_json.h"
#include "settings/setting_value.h"

namespace tarnwick::backup {

enum class SnapshotCategory { settings, dictionaries, groups, history };
inline constexpr SnapshotCategory kAllCategories[] = {SnapshotCategory::settings, SnapshotCategory::dictionaries,
                                                      SnapshotCategory::groups, SnapshotCategory::history};
std::string_view idOf(SnapshotCategory category);
// Exactly the four identifiers, letter case included; anything else gives nothing.
std::optional<SnapshotCategory> categoryFromID(std::string_view id);
std::set<SnapshotCategory> categoriesFromIDs(const std::set<std::string>& ids);

struct SettingsSnapshot {
  struct Dict {
    std::string path;
    std::string format;
    bool enabled = true;
    bool indexingEnabled = false;
    friend bool operator==(const Dict&, const Dict&) = default;
  };
  struct Group {
    std::string name;
    std::vector<std::string> memberPaths;
    friend bool operator==(const Group&, const Group&) = default;
  };
  struct HistoryEntry {
    std::string query;
    Time createdAt;
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
  };
  struct Configuration {
    std::optional<std::map<std::string, settings::SettingValue>> settings;
    std::optional<std::vector<Dict>> dictionaries;
    std::optional<std::vector<Group>> groups;
    friend bool operator==(const Configuration&, const Configuration&) = default;
  };

  std::optional<Configuration> configuration;
  std::optional<std::vector<HistoryEntry>> history;
  friend bool operator==(const SettingsSnapshot&, const SettingsSnapshot&) = default;
};

nlohmann::json toJson(const SettingsSnapshot& snapshot);
// Nothing when the value breaks a rule of the file comment.
std::optional<SettingsSnapshot> snapshotFromJson(const nlohmann::json& json);
// The section's compact text; nothing when a setting number is not finite.
std::optional<std::string> encodeSection(const SettingsSnapshot& snapshot);
// Parsed with the backup's size cap and nesting limit.
std::optional<SettingsSnapshot> decodeSection(std::string_view text);

// The categories a snapshot holds: settings when there is a settings object (even empty);
// dictionaries, groups and history when their lists hold at least one item.
std::set<SnapshotCategory> categoriesIn(const SettingsSnapshot& snapshot);

}  // namespace tarnwick::backup
