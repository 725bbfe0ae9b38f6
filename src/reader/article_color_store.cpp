/*
 * Converts between the stored JSON and a map of colour overrides, and renders one dictionary's
 * list as CSS. Reading goes through decode, which skips what it cannot use and reports whether it
 * skipped anything; all() ignores that report, while save() uses it to decide on a backup.
 * Overrides are checked for the style text only when it is built, so save() also stores ones that
 * darkOverrideCSS leaves out. Since save() replaces the whole map, a change to one dictionary has
 * to start from all().
 */
#include "reader/article_color_store.h"

#include <nlohmann/json.hpp>

namespace tarnwick::reader {

namespace {

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

ArticleColorStore::Map ArticleColorStore::decode(const settings::Data& data, bool* clean) {
  Map result;
  bool whole = true;
  // The last argument turns parse exceptions off; bad text gives a discarded value instead.
  const nlohmann::json root = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    whole = false;
  } else {
    for (const auto& [key, list] : root.items()) {
      if (!list.is_array()) {
        whole = false;
        continue;
      }
      std::vector<ArticleColorOverride> overrides;
      for (const auto& item : list) {
        const auto selector = item.is_object() ? item.find("selector") : item.end();
        const auto hex = item.is_object() ? item.find("hex") : item.end();
        if (!item.is_object() || selector == item.end() || hex == item.end() || !selector->is_string() ||
            !hex->is_string()) {
          whole = false;
          continue;
        }
        overrides.push_back(ArticleColorOverride{selector->get<std::string>(), hex->get<std::string>()});
      }
      // A key with no usable override gets no entry, just as save() writes none for an empty list.
      if (!overrides.empty()) result[key] = std::move(overrides);
    }
  }
  if (clean) *clean = whole;
  return result;
}

ArticleColorStore::Map ArticleColorStore::all() const {
  if (!defaults_) return {};
  const std::optional<settings::Data> data = defaults_->data(kStoreKey);
  if (!data) return {};
  return decode(*data, nullptr);
}

bool ArticleColorStore::save(const Map& overrides) {
  if (!defaults_) return false;
  // What this save replaces could not all be read: keep it whole under the backup key first.
  if (const auto stored = defaults_->value(kStoreKey)) {
    bool clean = false;
    // A value of another kind yields no data here, so `clean` stays false and that value is backed
    // up as well.
    if (const auto data = defaults_->data(kStoreKey)) decode(*data, &clean);
    // If the backup cannot be written, the save is given up and the stored value stays in place.
    if (!clean && !defaults_->set(std::string(kUnreadableKey), *stored)) return false;
  }
  nlohmann::json root = nlohmann::json::object();
  for (const auto& [key, list] : overrides) {
    if (list.empty()) continue;
    nlohmann::json items = nlohmann::json::array();
    for (const auto& override : list) items.push_back({{"selector", override.selector}, {"hex", override.hex}});
    root[key] = std::move(items);
  }
  // Texts that are not UTF-8 are written with replacement characters rather than failing.
  const std::string text = root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return static_cast<bool>(defaults_->set(std::string(kStoreKey), settings::Data(text.begin(), text.end())));
}

std::vector<ArticleColorOverride> ArticleColorStore::overrides(const std::string& indexKey) const {
  Map stored = all();
  const auto found = stored.find(indexKey);
  if (found == stored.end()) return {};
  // `stored` is a local copy, so its list can be moved out.
  return std::move(found->second);
}

bool ArticleColorStore::isSafeForStyle(const ArticleColorOverride& override) {
  if (override.hex.size() != 6) return false;
  for (char c : override.hex) {
    if (!isHexDigit(c)) return false;
  }
  return override.selector.find_first_of("<{};\n\r\f") == std::string::npos;
}

std::string ArticleColorStore::darkOverrideCSS(const std::string& indexKey) const {
  std::string css;
  for (const auto& override : overrides(indexKey)) {
    if (!isSafeForStyle(override)) continue;
    if (!css.empty()) css += '\n';
    css += override.selector;
    css += " { color: #";
    css += override.hex;
    css += " !important; }";
  }
  return css;
}

}  // namespace tarnwick::reader
