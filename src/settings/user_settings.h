// The catalogue of the reader's settings: every preference of the reader is one constant of
// UserSettings (key, value type, default, sanitiser), and its key is spelled nowhere else. Views,
// the zoom commands, the look-up engine, the session and the backup all read and write through
// these constants.
//
//   bool on = UserSettings::fuzzyFallback.value(store);             // stored value or default
//   UserSettings::articleZoom.write(store, 1.5, report);            // reports a failed write
//   auto all = UserSettings::exportSettings(store);                 // the fifteen exported ones
//
// Reading (value, exportValue): a boolean setting reads a stored boolean or a stored number
// equal to 1 or 0; a double setting reads a stored finite number (a boolean is no number); a text
// setting reads a stored text, or a stored number as decimal text. Anything else — nothing
// stored, a text holding a numeral under a number setting, a NaN — gives the default. Reading
// never sanitises.
//
// Writing never throws: a write the store cannot make is logged and told to the store's failure
// observers (the windows' notice lines) and to the WriteFailureReporter given (the facade turns
// it into a diagnostic event), and the store keeps its previous value. A null store reads as
// empty and writes nothing.
//
// Import (importValue, importSettings) takes values from a backup file, which is untrusted: a
// value of the wrong case is ignored, doubles pass the setting's sanitiser (non-finite values
// become the default first), and the two colour settings accept only a text that reads as a
// colour (Color::fromHex), stored as its six upper-case digits — any other text is ignored, so
// that no imported text can reach an article's style sheet. Texts longer than kMaxImportedText
// bytes are ignored.
//
// Threads: the constants are constant-initialised (no start-up order issue); every operation is
// safe on any thread (the store is thread-safe). Ownership: nothing is kept; values live only in
// the store.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "settings/color_hex.h"
#include "settings/setting_value.h"
#include "settings/settings_store.h"

namespace tarnwick::settings {

// Where a write the store could not make is reported besides the store's own failure observers.
using WriteFailureReporter = std::function<void(const SettingWriteFailure&)>;

// Longest text an import accepts for a text setting.
inline constexpr std::size_t kMaxImportedText = 256;

// Writes `value` under `key`; true when stored. A failure also goes to `report` (the store logs it).
bool writeSetting(SettingsStore* store, std::string_view key, Value value, const WriteFailureReporter& report);

// The type-erased face of a setting, through which the backup handles all of them in one list.
class AnySetting {
 public:
  virtual std::string_view key() const noexcept = 0;
  // The current value for a backup (see the file comment).
  virtual SettingValue exportValue(const SettingsStore* store) const = 0;
  // Stores a backed-up value when its case matches the setting's type (after the sanitiser);
  // otherwise nothing. Returns true when a value was written.
  virtual bool importValue(const SettingValue& value, SettingsStore* store,
                           const WriteFailureReporter& report = {}) const = 0;

 protected:
  constexpr AnySetting() = default;
  ~AnySetting() = default;
};

namespace detail {
std::optional<bool> readBoolean(const SettingsStore* store, std::string_view key);
std::optional<double> readNumber(const SettingsStore* store, std::string_view key);
std::optional<std::string> readText(const SettingsStore* store, std::string_view key);
}  // namespace detail

// One setting of value type T: bool, double or std::string.
template <class T>
class AppSetting final : public AnySetting {
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, std::string>);

 public:
  // How a default is written down: a text default is a string_view, so settings are constants.
  using Default = std::conditional_t<std::is_same_v<T, std::string>, std::string_view, T>;
  // Doubles: the import sanitiser (required). Texts: an import normaliser giving the text to
  // store, or nothing to ignore the value (optional; none stores the text as it is).
  using Sanitizer = std::conditional_t<std::is_same_v<T, std::string>, std::optional<std::string> (*)(std::string_view),
                                       double (*)(double)>;

  // A boolean or text setting.
  constexpr AppSetting(std::string_view key, Default defaultValue)
    requires(!std::is_same_v<T, double>)
      : key_(key), default_(defaultValue) {}
  constexpr AppSetting(std::string_view key, Default defaultValue, Sanitizer sanitize)
    requires(!std::is_same_v<T, bool>)
      : key_(key), default_(defaultValue), sanitize_(sanitize) {}

  std::string_view key() const noexcept override { return key_; }
  T defaultValue() const { return T(default_); }
  // The import sanitiser or normaliser applied to `value`; nothing when a text is refused.
  std::optional<T> sanitized(T value) const;

  // The typed reader: the stored value, else the default. Never sanitises.
  T value(const SettingsStore* store) const;
  T value(const std::shared_ptr<SettingsStore>& store) const { return value(store.get()); }

  // Stores `value` as it is (views write the typed value). True when stored.
  bool write(SettingsStore* store, const T& value, const WriteFailureReporter& report = {}) const {
    return writeSetting(store, key_, Value(value), report);
  }
  bool write(const std::shared_ptr<SettingsStore>& store, const T& value, const WriteFailureReporter& report = {}) const {
    return write(store.get(), value, report);
  }

  SettingValue exportValue(const SettingsStore* store) const override { return SettingValue(value(store)); }
  bool importValue(const SettingValue& value, SettingsStore* store, const WriteFailureReporter& report = {}) const override;

 private:
  std::string_view key_;
  Default default_;
  Sanitizer sanitize_ = nullptr;
};

// The import rules of the two numeric settings (also the rule the session applies to the worker
// count). Non-finite values give the setting's default.
double sanitizeArticleZoom(double value) noexcept;      // 0.5 … 3.0
double sanitizeIndexingWorkers(double value) noexcept;  // rounded half away from zero, then 1 … 3
// The colour settings' import rule: the six upper-case digits of a text that reads as a colour.
std::optional<std::string> normalizeColorHex(std::string_view text);

// The table of settings; no instances.
struct UserSettings {
  UserSettings() = delete;

  static constexpr AppSetting<bool> linenBackground{"linenBackground", false};
  static constexpr AppSetting<std::string> articleBackgroundHex{"articleBackgroundHex", "FEFDEB", normalizeColorHex};
  static constexpr AppSetting<bool> deepValidationOnAdd{"deepValidationOnAdd", false};
  static constexpr AppSetting<bool> followFirstLinkMatch{"followFirstLinkMatch", true};
  static constexpr AppSetting<bool> hoverLinkChoices{"hoverLinkChoices", true};
  static constexpr AppSetting<bool> underlineLinksOnHover{"underlineLinksOnHover", true};
  static constexpr AppSetting<double> articleZoom{"articleZoom", 1.0, sanitizeArticleZoom};
  static constexpr AppSetting<bool> collapseDuplicateEntries{"collapseDuplicateEntries", true};
  static constexpr AppSetting<bool> dslSelectableText{"dslSelectableText", true};
  static constexpr AppSetting<bool> fuzzyFallback{"fuzzyFallback", true};
  static constexpr AppSetting<bool> morphologyLookup{"morphologyLookup", true};
  static constexpr AppSetting<bool> pinchZoom{"pinchZoom", true};
  static constexpr AppSetting<double> indexingWorkers{"indexingWorkers", 1.0, sanitizeIndexingWorkers};
  static constexpr AppSetting<bool> autoBuildOnAdd{"autoBuildOnAdd", true};
  static constexpr AppSetting<std::string> articleBackgroundDarkHex{"articleBackgroundDarkHex", "201E16",
                                                                    normalizeColorHex};
  // Not exported or imported: the colour scheme the application forces ("light", "dark"; any
  // other value follows the system).
  static constexpr AppSetting<std::string> hostColorScheme{"hostColorScheme", ""};
  // Not exported or imported: a hint, not a preference. Whether HTML articles are to be
  // expected: set when one is shown in the web view, cleared when the library loaded holds no
  // dictionary that can show one. When set, a start begins the web view with the window instead
  // of at the first HTML article.
  static constexpr AppSetting<bool> webArticlesAtStart{"webArticlesAtStart", false};

  // The fifteen exported settings, in export order (hostColorScheme and webArticlesAtStart are not
  // among them).
  static constexpr std::array<const AnySetting*, 15> all{
      &linenBackground,      &articleBackgroundHex,     &deepValidationOnAdd, &followFirstLinkMatch,
      &hoverLinkChoices,     &underlineLinksOnHover,    &articleZoom,         &collapseDuplicateEntries,
      &dslSelectableText,    &fuzzyFallback,            &morphologyLookup,    &pinchZoom,
      &indexingWorkers,      &autoBuildOnAdd,           &articleBackgroundDarkHex};

  // Every setting of `all`, stored or not: key → exportValue.
  static std::map<std::string, SettingValue> exportSettings(const SettingsStore* store);
  // importValue for every entry whose key is one of `all`; other keys are ignored.
  static void importSettings(const std::map<std::string, SettingValue>& values, SettingsStore* store,
                             const WriteFailureReporter& report = {});
  // Rewrites a stored light background "FFF8DC" (any letter case, nothing around it) to the
  // default "FEFDEB"; any other stored value, and nothing stored, is left alone. Run each time
  // the reader facade is made.
  static void migrateLegacyArticleBackground(SettingsStore* store, const WriteFailureReporter& report = {});

  // The article background for light or dark mode: the stored colour, else the default colour.
  static Color articleBackground(const SettingsStore* store, bool dark);
};

extern template class AppSetting<bool>;
extern template class AppSetting<double>;
extern template class AppSetting<std::string>;

}  // namespace tarnwick::settings
