/*
 * Turns the constants of the catalogue into reads and writes of the store. Reading goes from
 * AppSetting::value through the detail reader for its type, which gives nothing when the stored
 * kind does not fit, and the default then steps in. Writing, whether from a view, an import or the
 * migration, ends in writeSetting, where a failure is passed to the reporter. Export and import
 * walk the list `all` through the AnySetting interface, and only the import path runs the
 * sanitisers.
 */
#include "settings/user_settings.h"

#include <cmath>

#include <fmt/format.h>

#include "runtime/log.h"

namespace tarnwick::settings {
namespace {

const runtime::Logger& catalogueLog() {
  // The logger is allocated and not freed, so it can still be used while other static objects are
  // being destroyed at exit.
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.settings", "catalogue");
  return log;
}

}  // namespace

bool writeSetting(SettingsStore* store, std::string_view key, Value value, const WriteFailureReporter& report) {
  if (!store) return false;
  const WriteResult written = store->set(std::string(key), std::move(value));
  if (written.failure && report) {
    // The reporter is the caller's code; an exception from it stops here, so the caller still gets
    // the result of the write.
    try {
      report(*written.failure);
    } catch (...) {
      catalogueLog().error("the report of a failed write of \"{}\" threw", written.failure->key);
    }
  }
  return static_cast<bool>(written);
}

namespace detail {

std::optional<bool> readBoolean(const SettingsStore* store, std::string_view key) {
  const auto stored = store ? store->value(key) : std::nullopt;
  if (!stored) return std::nullopt;
  if (const auto* b = stored->get<bool>()) return *b;
  if (const auto* i = stored->get<std::int64_t>(); i && (*i == 0 || *i == 1)) return *i == 1;
  // A stored 1.0 reads as true and -0.0 as false, since -0.0 == 0.0; 0.5 or 2 gives nothing, so
  // the caller's default applies.
  if (const auto* d = stored->get<double>(); d && (*d == 0.0 || *d == 1.0)) return *d == 1.0;
  return std::nullopt;
}

std::optional<double> readNumber(const SettingsStore* store, std::string_view key) {
  const auto stored = store ? store->value(key) : std::nullopt;
  if (!stored) return std::nullopt;
  if (const auto* d = stored->get<double>(); d && std::isfinite(*d)) return *d;
  // Integers beyond 2^53 in magnitude may be rounded here, as a double cannot hold all of them.
  if (const auto* i = stored->get<std::int64_t>()) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<std::string> readText(const SettingsStore* store, std::string_view key) {
  const auto stored = store ? store->value(key) : std::nullopt;
  if (!stored) return std::nullopt;
  // A stored boolean matches none of these branches and gives nothing, while the integer 201 reads
  // as "201" and the double 1.5 as "1.5".
  if (const auto* s = stored->get<std::string>()) return *s;
  if (const auto* i = stored->get<std::int64_t>()) return fmt::format("{}", *i);
  if (const auto* d = stored->get<double>(); d && std::isfinite(*d)) return fmt::format("{}", *d);
  return std::nullopt;
}

}  // namespace detail

template <class T>
T AppSetting<T>::value(const SettingsStore* store) const {
  std::optional<T> stored;
  if constexpr (std::is_same_v<T, bool>) {
    stored = detail::readBoolean(store, key_);
  } else if constexpr (std::is_same_v<T, double>) {
    stored = detail::readNumber(store, key_);
  } else {
    stored = detail::readText(store, key_);
  }
  return stored ? std::move(*stored) : defaultValue();
}

template <class T>
std::optional<T> AppSetting<T>::sanitized(T value) const {
  if constexpr (std::is_same_v<T, double>) {
    // The only constructor open to a double setting takes a sanitiser, so the pointer is called
    // without a null check; for texts it may be null.
    return sanitize_(std::isfinite(value) ? value : double(default_));
  } else if constexpr (std::is_same_v<T, std::string>) {
    // The length is checked before the normaliser sees the text: 256 bytes pass, 257 are refused.
    if (value.size() > kMaxImportedText) return std::nullopt;
    return sanitize_ ? sanitize_(value) : std::optional<std::string>(std::move(value));
  } else {
    return value;
  }
}

template <class T>
bool AppSetting<T>::importValue(const SettingValue& value, SettingsStore* store,
                                const WriteFailureReporter& report) const {
  // The kind must match exactly; the lenient conversions of the detail readers do not apply to
  // imports.
  const T* given = value.get<T>();
  if (!given) return false;
  const auto accepted = sanitized(*given);
  if (!accepted) return false;
  return writeSetting(store, key_, Value(*accepted), report);
}

// The member templates are defined in this source file and the header declares these
// instantiations extern, so a further value type needs its own line here and there to link.
template class AppSetting<bool>;
template class AppSetting<double>;
template class AppSetting<std::string>;

double sanitizeArticleZoom(double value) noexcept {
  // This comes first because a NaN fails both comparisons below and would be returned unchanged;
  // infinity gives 1.0 rather than the upper bound.
  if (!std::isfinite(value)) return 1.0;
  if (value <= 0.5) return 0.5;
  if (value > 3.0) return 3.0;
  return value;
}

double sanitizeIndexingWorkers(double value) noexcept {
  if (!std::isfinite(value)) return 1.0;
  // Rounding precedes the bounds, so the result is a whole number: 1.5 gives 2, 2.5 gives 3, 0.2
  // gives 1 and 7 gives 3.
  const double rounded = std::round(value);  // halves away from zero
  if (rounded <= 1.0) return 1.0;
  if (rounded > 3.0) return 3.0;
  return rounded;
}

std::optional<std::string> normalizeColorHex(std::string_view text) {
  const auto color = Color::fromHex(text);
  if (!color) return std::nullopt;
  return color->hexString();
}

std::map<std::string, SettingValue> UserSettings::exportSettings(const SettingsStore* store) {
  std::map<std::string, SettingValue> values;
  // A setting with nothing stored is exported as its default, so importing the map later stores
  // that default explicitly. Values go out unsanitised: a stored zoom of 5.0 is exported as 5.0
  // and becomes 3.0 on import.
  for (const AnySetting* setting : all) values.emplace(std::string(setting->key()), setting->exportValue(store));
  return values;
}

void UserSettings::importSettings(const std::map<std::string, SettingValue>& values, SettingsStore* store,
                                  const WriteFailureReporter& report) {
  for (const AnySetting* setting : all) {
    const auto found = values.find(std::string(setting->key()));
    // The result is not checked, so a refused or failed entry does not stop the ones after it;
    // entries already written stay.
    if (found != values.end()) setting->importValue(found->second, store, report);
  }
}

void UserSettings::migrateLegacyArticleBackground(SettingsStore* store, const WriteFailureReporter& report) {
  constexpr std::string_view kLegacyArticleBackgroundHex = "FFF8DC";
  // readText is used instead of value() because it tells "nothing stored" apart from a stored
  // default.
  const auto stored = detail::readText(store, articleBackgroundHex.key());
  // Equal length also keeps the index into the legacy text in range below; "#FFF8DC" has seven
  // characters and leaves here.
  if (!stored || stored->size() != kLegacyArticleBackgroundHex.size()) return;
  for (std::size_t i = 0; i < stored->size(); ++i) {
    const char c = (*stored)[i];
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper != kLegacyArticleBackgroundHex[i]) return;
  }
  articleBackgroundHex.write(store, articleBackgroundHex.defaultValue(), report);
}

Color UserSettings::articleBackground(const SettingsStore* store, bool dark) {
  const auto& setting = dark ? articleBackgroundDarkHex : articleBackgroundHex;
  // Reading does not sanitise, so the stored text may not be a colour; the built-in colour then
  // takes its place.
  if (auto color = Color::fromHex(setting.value(store))) return *color;
  return dark ? Color::articleBackgroundDarkDefault() : Color::articleBackgroundDefault();
}

}  // namespace tarnwick::settings
