/*
 * Turns a text key into a QString by rendering it through CrashL10n in the language HostL10n has
 * selected. The language is read on each call and nothing is cached, so a widget keeps its old
 * text until its owner sets it again.
 */
#include "ui/crash/crash_texts.h"

#include "l10n/crash_l10n.h"
#include "shell/host_l10n.h"

namespace tarnwick::ui {

QString crashText(std::string_view key) {
  return QString::fromStdString(l10n::CrashL10n::render(key, {}, shell::HostL10n::selectedLanguage()));
}

// The argument replaces the %@ in the text: "Report ID: %@" with "abc" gives "Report ID: abc" in
// English.
QString crashText(std::string_view key, const QString& argument) {
  const l10n::Argument arguments[] = {l10n::Argument(argument.toStdString())};
  return QString::fromStdString(l10n::CrashL10n::render(key, arguments, shell::HostL10n::selectedLanguage()));
}

// The two variants are separate keys with whole sentences, so a change to the shared wording has
// to be made in both.
QString crashConsentDetails(std::string_view supportAddress) {
  if (supportAddress.empty()) {
    return crashText(
        "Sending is optional and does not affect app access. Reports are used only to investigate crashes. The "
        "crash-report service stores events in the EU; provider operations may involve other countries. The period is "
        "fixed when received: 30 days for events received on Developer; 90 days for events received during the initial "
        "trial. Provider logs and backups follow separate retention rules. For access or deletion requests, contact the "
        "developer with the report ID. Deleting a local report does not recall a sent report.");
  }
  // A string_view need not end in a null byte, so the address is converted with its explicit
  // length.
  return crashText(
      "Sending is optional and does not affect app access. Reports are used only to investigate crashes. The "
      "crash-report service stores events in the EU; provider operations may involve other countries. The period is "
      "fixed when received: 30 days for events received on Developer; 90 days for events received during the initial "
      "trial. Provider logs and backups follow separate retention rules. For access or deletion requests, contact %@ "
      "with the report ID. Deleting a local report does not recall a sent report.",
      QString::fromUtf8(supportAddress.data(), qsizetype(supportAddress.size())));
}

}  // namespace tarnwick::ui
