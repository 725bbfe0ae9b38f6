#include "app/shortcut_key_names.h"

#include <cstring>
#include <string>

#include "shell/host_l10n.h"

namespace tarnwick::app {

namespace {
constexpr std::string_view kKeysModule = "keys";
}  // namespace

QString ShortcutKeyNames::translate(const char* context, const char* sourceText, const char*, int) const {
  if (context == nullptr || sourceText == nullptr || std::strcmp(context, "QShortcut") != 0) return {};
  const std::string name =
      shell::HostL10n::renderModule(kKeysModule, sourceText, std::span<const l10n::Argument>{});
  return name == sourceText ? QString() : QString::fromStdString(name);
}

}  // namespace tarnwick::app
