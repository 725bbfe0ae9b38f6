#include "shell/window_place.h"

#include <utility>

#include "settings/settings_store.h"

namespace tarnwick::shell {
namespace {

constexpr std::string_view kLayout = "layout";
constexpr std::string_view kPlace = "place";

// The entry's layout and block when it has both, of the right kinds and sizes.
std::optional<std::pair<std::string, settings::Data>> entryOf(const settings::Value& value) {
  const auto* entry = value.get<settings::Value::Dictionary>();
  if (!entry) return std::nullopt;
  const auto layout = entry->find(std::string(kLayout));
  const auto place = entry->find(std::string(kPlace));
  if (layout == entry->end() || place == entry->end()) return std::nullopt;
  const auto* name = layout->second.get<std::string>();
  const auto* block = place->second.get<settings::Data>();
  if (!name || !block || block->empty() || block->size() > kWindowPlaceBytes) return std::nullopt;
  return std::pair{*name, *block};
}

}  // namespace

std::optional<settings::Data> readWindowPlace(const settings::SettingsStore* store, std::string_view key,
                                              std::string_view layout) {
  if (!store) return std::nullopt;
  const auto stored = store->value(key);
  const auto* entries = stored ? stored->get<settings::Value::Array>() : nullptr;
  if (!entries) return std::nullopt;
  for (const auto& value : *entries) {
    if (auto entry = entryOf(value); entry && entry->first == layout) return std::move(entry->second);
  }
  return std::nullopt;
}

bool writeWindowPlace(settings::SettingsStore* store, const std::string& key, const std::string& layout,
                      settings::Data place) {
  if (!store || place.empty() || place.size() > kWindowPlaceBytes) return false;
  settings::Value::Array entries;
  entries.push_back(settings::Value::Dictionary{{std::string(kLayout), layout}, {std::string(kPlace), std::move(place)}});
  const auto stored = store->value(key);
  if (const auto* previous = stored ? stored->get<settings::Value::Array>() : nullptr) {
    for (const auto& value : *previous) {
      if (entries.size() == kWindowPlaceLayouts) break;
      const auto entry = entryOf(value);
      if (entry && entry->first != layout) entries.push_back(value);
    }
  }
  return static_cast<bool>(store->set(key, std::move(entries)));
}

}  // namespace tarnwick::shell
