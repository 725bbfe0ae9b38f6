/*
 * Keeps three places in step: the settings store, the published selection and the language
 * HostL10n renders with. The constructor settles a permitted language, registers it with HostL10n
 * under this object's address and writes it back; the destructor withdraws that registration.
 * Later changes go through store() and then publish(), and select() stops between them when the
 * write fails. Window titles are rendered on demand, so a caller has to ask again after a change.
 */
#include "shell/language_controller.h"

#include "shell/host_branding.h"
#include "shell/host_l10n.h"

#include <string>

namespace tarnwick::shell {
namespace {

HostLanguageAvailability initialAvailability(const HostLanguageController::Options& options) {
  return options.availabilityOverride.value_or(HostLanguageAvailability::current());
}

bool launchOffered(const HostLanguageController::Options& options, const HostLanguageAvailability& availability) {
  if (!options.launchLanguage) return false;
  const auto language = hostLanguageFromRawValue(*options.launchLanguage);
  return language && availability.offers(*language);
}

HostLanguage initialSelection(const settings::SettingsStore* defaults, const HostLanguageController::Options& options,
                              const HostLanguageAvailability& availability) {
  // A launch code hides the stored one even when it is unknown: with "xx" the store is not
  // consulted, and permittedSelection() gets nullopt and picks the default.
  std::optional<std::string> code = options.launchLanguage;
  if (!code && defaults) code = defaults->text(kHostLanguageKey);
  return availability.permittedSelection(code ? hostLanguageFromRawValue(*code) : std::nullopt);
}

}  // namespace

std::string windowTitle(WindowKind kind) {
  const std::string name = HostBranding::displayName();
  switch (kind) {
    case WindowKind::reader: return HostBranding::windowTitle(name, true);
    case WindowKind::setup: return HostL10n::render("Setup Wizard\u2026");
    case WindowKind::help: return HostBranding::helpTitle();
    case WindowKind::about: return HostL10n::render("About %@", {name});
    case WindowKind::diagnostics: return HostL10n::render("Save Diagnostic Report");
    case WindowKind::crash: return HostL10n::render("Crash Report");
    case WindowKind::backup: return HostL10n::render("Backup");
  }
  return name;
}

// The initialisers read options_ and availability_, not the moved-from parameter, and rely on the
// members being declared in this order: options_, availability_, selection_. Reordering the fields
// in the class would read them before they are constructed.
HostLanguageController::HostLanguageController(std::shared_ptr<settings::SettingsStore> defaults, Options options)
    : defaults_(std::move(defaults)),
      options_(std::move(options)),
      availability_(initialAvailability(options_)),
      selection_(initialSelection(defaults_.get(), options_, availability_.get())),
      launchRefused_(options_.launchLanguage && !launchOffered(options_, availability_.get())) {
  HostL10n::useSelection(this, std::string(rawValue(selection_.get())));
  store(selection_.get());
}

HostLanguageController::~HostLanguageController() { HostL10n::forgetSelection(this); }

void HostLanguageController::publish(HostLanguage language) {
  // HostL10n comes first, because observers run by set() may render texts at once.
  HostL10n::useSelection(this, std::string(rawValue(language)));
  selection_.set(language);
}

std::string HostLanguageController::locale() const { return std::string(rawValue(selection())); }

void HostLanguageController::select(HostLanguage language) {
  // Compared after narrowing to what is offered, so asking for an unavailable language while its
  // replacement is already selected does nothing.
  const HostLanguage chosen = availability().permittedSelection(language);
  if (chosen == selection()) return;
  if (!store(chosen)) return;
  publish(chosen);
}

void HostLanguageController::refreshAvailability() { updateAvailability(initialAvailability(options_)); }

void HostLanguageController::updateAvailability(HostLanguageAvailability availability) {
  availability_.set(availability);
  const HostLanguage kept = availability.permittedSelection(selection());
  // The result is ignored on purpose of the rule here: a language no longer offered must go even
  // if the store can't be written.
  store(kept);
  publish(kept);
}

bool HostLanguageController::store(HostLanguage language) {
  // Without a store this counts as success, so select() still works for the run.
  return !defaults_ || settings::writeSetting(defaults_.get(), kHostLanguageKey, settings::Value(std::string(rawValue(language))),
                         options_.report);
}

}  // namespace tarnwick::shell
