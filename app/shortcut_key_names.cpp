#include "app/shortcut_key_names.h"

#include <cstring>
#include <string>

#include "l10n/string_tables.h"
#include "shell/host_l10n.h"

namespace tarnwick::app {

namespace {
constexpr std::string_view kKeysModule = "keys";
}  // namespace

QString ShortcutKeyNames::translate(const char* context, const char* sourceText, const char*, int) const {
  if (context == nullptr || sourceText == nullptr || std::strcmp(context, "QShortcut") != 0) return {};
  // Keys are joined by a plain "+" in every language (Qt's Hebrew adds a direction mark).
  if (std::strcmp(sourceText, "+") == 0) return QStringLiteral("+");
  // A key the tables name is named by them even where the name is the English one, so Qt's own
  // translations, installed behind this one, do not name it otherwise.
  if (!l10n::StringTables::shared().lookup(kKeysModule, "en", sourceText)) return {};
  return QString::fromStdString(shell::HostL10n::renderModule(kKeysModule, sourceText, std::span<const l10n::Argument>{}));
}

}  // namespace tarnwick::app
