/*
 * Converts a settings snapshot to the JSON section of a backup and back, and maps categories to
 * their ids. Encoding builds the JSON tree and writes it compactly; decoding parses within the
 * backup limits and then walks the tree. The walk is strict: one missing or wrongly typed member
 * throws, and snapshotFromJson turns that into an empty result, so a caller never gets a partly
 * read snapshot.
 */
#include "backup/reader_section.h"

namespace tarnwick::backup {

using nlohmann::json;

std::string_view idOf(SnapshotCategory category) {
  switch (category) {
    case SnapshotCategory::settings: return "settings";
    case SnapshotCategory::dictionaries: return "dictionaries";
    case SnapshotCategory::groups: return "groups";
    case SnapshotCategory::history: return "history";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::optional<SnapshotCategory> categoryFromID(std::string_view id) {
  // Searching through idOf keeps the spelling of the ids in one place; a category has to be in
  // kAllCategories to be found.
  for (SnapshotCategory c : kAllCategories) {
    if (idOf(c) == id) return c;
  }
  return std::nullopt;
}

std::set<SnapshotCategory> categoriesFromIDs(const std::set<std::string>& ids) {
  std::set<SnapshotCategory> categories;
  for (const std::string& id : ids) {
    // Ids that name no category are dropped and do not fail the call.
    if (auto c = categoryFromID(id)) categories.insert(*c);
  }
  return categories;
}

json toJson(const SettingsSnapshot& snapshot) {
  json section = json::object();
  // An absent part writes no member, while a present but empty one writes an empty array or
  // object. Reading keeps that difference, so "not included" and "included but empty" survive a
  // round trip.
  if (snapshot.configuration) {
    const auto& c = *snapshot.configuration;
    json configuration = json::object();
    if (c.settings) {
      json values = json::object();
      for (const auto& [key, value] : *c.settings) values[key] = settings::toJson(value);
      configuration["settings"] = std::move(values);
    }
    if (c.dictionaries) {
      json list = json::array();
      for (const auto& d : *c.dictionaries) {
        // nlohmann reads a braced list of pairs that each start with a string as an object, so
        // every entry becomes one object with these four members.
        list.push_back({{"enabled", d.enabled}, {"format", d.format}, {"indexingEnabled", d.indexingEnabled},
                        {"path", d.path}});
      }
      configuration["dictionaries"] = std::move(list);
    }
    if (c.groups) {
      json list = json::array();
      for (const auto& g : *c.groups) list.push_back({{"memberPaths", g.memberPaths}, {"name", g.name}});
      configuration["groups"] = std::move(list);
    }
    section["configuration"] = std::move(configuration);
  }
  if (snapshot.history) {
    json list = json::array();
    for (const auto& h : *snapshot.history) list.push_back({{"createdAt", formatDate(h.createdAt)}, {"query", h.query}});
    section["history"] = std::move(list);
  }
  return section;
}

namespace {

// Thrown from any depth of read and caught in snapshotFromJson; it does not leave this file.
struct UnreadableSection {};

// The member `name` of `object`; null when absent.
const json& member(const json& object, const char* name) {
  // Static because the function returns a reference, which must still be valid after the call when
  // the member is absent.
  static const json none;
  const auto it = object.find(name);
  return it == object.end() ? none : *it;
}

const json& required(const json& object, const char* name, json::value_t type) {
  const json& value = member(object, name);
  // An absent member arrives as null, whose type differs from the string, boolean or array the
  // callers ask for, so it is refused just like a wrongly typed one.
  const bool ok = type == json::value_t::number_float ? value.is_number() : value.type() == type;
  if (!ok) throw UnreadableSection{};
  return value;
}

std::string text(const json& object, const char* name) {
  return required(object, name, json::value_t::string).get<std::string>();
}
bool boolean(const json& object, const char* name) {
  return required(object, name, json::value_t::boolean).get<bool>();
}
// An optional array: absent or null gives nothing; anything but an array is unreadable.
const json* optionalArray(const json& object, const char* name) {
  const json& value = member(object, name);
  if (value.is_null()) return nullptr;
  if (!value.is_array()) throw UnreadableSection{};
  // Points into the caller's JSON, so it is good only while that value lives.
  return &value;
}

// Builds each list in a local and moves it into the snapshot once complete. Null counts as absent
// for the configuration, its three parts and the history; inside an entry every member is
// required. Unknown members are ignored.
SettingsSnapshot read(const json& section) {
  if (!section.is_object()) throw UnreadableSection{};
  SettingsSnapshot snapshot;
  if (const json& c = member(section, "configuration"); !c.is_null()) {
    if (!c.is_object()) throw UnreadableSection{};
    SettingsSnapshot::Configuration configuration;
    if (const json& s = member(c, "settings"); !s.is_null()) {
      if (!s.is_object()) throw UnreadableSection{};
      std::map<std::string, settings::SettingValue> values;
      for (const auto& [key, value] : s.items()) {
        try {
          values.emplace(key, settings::settingValueFromJson(value));
        } catch (const settings::UnsupportedSettingValue&) {
          // Translated so that an unsupported setting value refuses the section like any other
          // malformed member.
          throw UnreadableSection{};
        }
      }
      configuration.settings = std::move(values);
    }
    if (const json* list = optionalArray(c, "dictionaries")) {
      std::vector<SettingsSnapshot::Dict> dictionaries;
      for (const json& d : *list) {
        if (!d.is_object()) throw UnreadableSection{};
        // Filled by position, so the order here has to follow the fields of Dict, not the member
        // names in the JSON.
        dictionaries.push_back({text(d, "path"), text(d, "format"), boolean(d, "enabled"), boolean(d, "indexingEnabled")});
      }
      configuration.dictionaries = std::move(dictionaries);
    }
    if (const json* list = optionalArray(c, "groups")) {
      std::vector<SettingsSnapshot::Group> groups;
      for (const json& g : *list) {
        if (!g.is_object()) throw UnreadableSection{};
        SettingsSnapshot::Group group{text(g, "name"), {}};
        // Unlike the group list itself, memberPaths may not be missing or null; a group without
        // members needs an empty array.
        for (const json& path : required(g, "memberPaths", json::value_t::array)) {
          if (!path.is_string()) throw UnreadableSection{};
          group.memberPaths.push_back(path.get<std::string>());
        }
        groups.push_back(std::move(group));
      }
      configuration.groups = std::move(groups);
    }
    // Set even when the object held none of the three parts, so a present configuration may still
    // carry nothing.
    snapshot.configuration = std::move(configuration);
  }
  if (const json* list = optionalArray(section, "history")) {
    std::vector<SettingsSnapshot::HistoryEntry> history;
    for (const json& h : *list) {
      if (!h.is_object()) throw UnreadableSection{};
      const auto at = parseDate(text(h, "createdAt"));
      // One unreadable date refuses the whole section; the entry is not skipped.
      if (!at) throw UnreadableSection{};
      history.push_back({text(h, "query"), *at});
    }
    snapshot.history = std::move(history);
  }
  return snapshot;
}

}  // namespace

std::optional<SettingsSnapshot> snapshotFromJson(const json& section) {
  try {
    return read(section);
  } catch (const UnreadableSection&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Empty when the snapshot holds text that is not valid UTF-8 or a number that is not finite, as
// writeCompact refuses both.
std::optional<std::string> encodeSection(const SettingsSnapshot& snapshot) { return writeCompact(toJson(snapshot)); }

std::optional<SettingsSnapshot> decodeSection(std::string_view text) {
  // Uses the default size cap, kMaxBackupBytes.
  const auto parsed = parseBounded(text);
  if (!parsed) return std::nullopt;
  return snapshotFromJson(*parsed);
}

std::set<SnapshotCategory> categoriesIn(const SettingsSnapshot& snapshot) {
  std::set<SnapshotCategory> present;
  if (const auto& c = snapshot.configuration) {
    // Settings count as present even when the map is empty, whereas dictionaries, groups and
    // history need at least one entry. A snapshot with an empty group list therefore does not
    // report groups.
    if (c->settings) present.insert(SnapshotCategory::settings);
    if (c->dictionaries && !c->dictionaries->empty()) present.insert(SnapshotCategory::dictionaries);
    if (c->groups && !c->groups->empty()) present.insert(SnapshotCategory::groups);
  }
  if (snapshot.history && !snapshot.history->empty()) present.insert(SnapshotCategory::history);
  return present;
}

}  // namespace tarnwick::backup
