/*
 * Looks up interface texts in the string tables and fills their placeholders, after settling which
 * language to use. The public render functions all end in the span form of renderModule, which
 * takes the given language or asks selectedLanguage, resolves it among the offered ones and reads
 * that table. The session's selection and the settings store are process-wide state behind one
 * mutex, held only while they are copied or replaced.
 */
#include "shell/host_l10n.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "l10n/number_format.h"
#include "l10n/string_tables.h"

namespace tarnwick::shell {
namespace {

// Guards the three variables below.
std::mutex storeMutex;
std::shared_ptr<settings::SettingsStore> applicationStore;
// Used only as an identity to compare, never dereferenced.
const void* selectionOwner = nullptr;
std::optional<std::string> sessionSelection;

std::string formatNumber(std::int64_t value, std::string_view language) { return l10n::formatInteger(value, language); }

}  // namespace

void HostL10n::useSettings(std::shared_ptr<settings::SettingsStore> store) {
  std::lock_guard lock(storeMutex);
  applicationStore = std::move(store);
}

std::shared_ptr<settings::SettingsStore> HostL10n::settingsStore() {
  std::lock_guard lock(storeMutex);
  return applicationStore;
}

void HostL10n::useSelection(const void* owner, std::string code) {
  std::lock_guard lock(storeMutex);
  selectionOwner = owner;
  sessionSelection = std::move(code);
}

void HostL10n::forgetSelection(const void* owner) {
  std::lock_guard lock(storeMutex);
  // When controller B has taken over from A, a late call from A must not clear B's selection.
  if (selectionOwner != owner) return;
  selectionOwner = nullptr;
  sessionSelection.reset();
}

std::string HostL10n::selectedLanguage(const std::optional<HostLanguageAvailability>& availability) {
  std::optional<std::string> stored;
  {
    // The lock ends with this block because settingsStore() takes the same non-recursive mutex;
    // calling it under the lock would deadlock.
    std::lock_guard lock(storeMutex);
    stored = sessionSelection;
  }
  if (!stored) {
    // The shared pointer copy keeps the store alive while it is read outside the lock, even if
    // useSettings() replaces it meanwhile.
    const auto store = settingsStore();
    stored = store ? store->text(kHostLanguageKey) : std::nullopt;
  }
  // An unknown session code ends as English here; the stored code is not tried after it.
  const auto language = stored ? hostLanguageFromRawValue(*stored) : std::nullopt;
  const auto offered = availability.value_or(HostLanguageAvailability::current());
  return std::string(rawValue(offered.permittedSelection(language)));
}

std::string HostL10n::render(std::string_view key, std::span<const l10n::Argument> arguments,
                             const std::optional<std::string>& language,
                             const std::optional<HostLanguageAvailability>& availability) {
  return renderModule(kHostTextsModule, key, arguments, language, availability);
}

std::string HostL10n::renderModule(std::string_view module, std::string_view key,
                                   std::span<const l10n::Argument> arguments, const std::optional<std::string>& language,
                                   const std::optional<HostLanguageAvailability>& availability) {
  const auto offered = availability.value_or(HostLanguageAvailability::current());
  // Passes on the availability computed above, so that selection and resolving work from the same
  // answer.
  const std::string requested = language ? *language : selectedLanguage(offered);
  const std::string preference[] = {requested};
  const HostLanguage resolved = offered.resolved(HostLanguage::system, preference);
  std::string text = l10n::StringTables::shared().lookup(module, rawValue(resolved), key).value_or(std::string(key));
  if (arguments.empty()) return text;
  return l10n::substitutePlaceholders(text, arguments, requested, formatNumber);
}

std::string HostL10n::renderModule(std::string_view module, std::string_view key, std::initializer_list<std::string> arguments) {
  // The vector owns the converted arguments for the whole call, and passing it selects the span
  // overload rather than this one again.
  const std::vector<l10n::Argument> values(arguments.begin(), arguments.end());
  return renderModule(module, key, values);
}

std::string HostL10n::render(std::string_view key, std::initializer_list<std::string> arguments) {
  const std::vector<l10n::Argument> values(arguments.begin(), arguments.end());
  return render(key, values);
}

}  // namespace tarnwick::shell
