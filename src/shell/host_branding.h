// HostBranding: the product's display name and the branded texts made from it — the reader
// window's title, the Help window's title, the status item's menu titles and tooltip — and the
// filling of the local help pages' placeholders. Every text is rendered with HostL10n in the
// selected interface language (host_l10n.h).
//
//   displayName: the build's display name as it is (an empty one included); without one the
//                rendered "Dictionary Reader".
//   windowTitle(name, beta): the name, or "%@ Beta" with it when beta (every window of this build
//                passes true).
//   helpTitle, showTitle, hideTitle, quitTitle, trayTooltip: "%@ Help", "Show %@", "Hide %@",
//                "Quit %@", "%@ — click to show or hide; right-click for menu", with displayName.
//   helpHTML(page, name, availability): the Russian availability markers resolved
//                (<span data-russian-availability="available">TEXT</span> keeps TEXT only where
//                Russian is allowed, "unavailable" only where it is not; a marker whose text holds
//                "<" stays as written), then every "{{KEY}}" of the table below replaced by its
//                HTML-escaped value (&, <, >, ", '); unknown keys, keys with blanks and an opening
//                "{{" without "}}" stay as written; values are never scanned again.
//                Keys: APP_NAME, HELP_TITLE, SHOW_APP, HIDE_APP, QUIT_APP,
//                SYSTEM_REQUIREMENTS_SUMMARY, APP_STORAGE_DESCRIPTION.
//
// Pure apart from reading the build identity and the selected language; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/build_identity.h"
#include "shell/host_language.h"

namespace tarnwick::shell {

struct HostBranding {
  HostBranding() = delete;

  static std::string displayName(const BuildIdentity& identity = BuildIdentity::current());
  static std::string windowTitle(std::string_view appName, bool isBeta);
  static std::string helpTitle();
  static std::string showTitle();
  static std::string hideTitle();
  static std::string quitTitle();
  static std::string trayTooltip();
  static std::string helpHTML(std::string_view html, std::string_view appName,
                              const HostLanguageAvailability& availability);
};

}  // namespace tarnwick::shell
