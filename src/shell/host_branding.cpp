/*
 * Renders the product's name and the texts built from it, and fills help pages in two passes over
 * the HTML. The first pass keeps or drops the availability spans, the second replaces the
 * placeholders in what is left, so a placeholder inside a dropped span goes with it. Both passes
 * append to a fresh string and never search their own output.
 */
#include "shell/host_branding.h"

#include <array>
#include <utility>

#include "dict/html_escape.h"
#include "shell/host_l10n.h"
#include "shell/system_requirements.h"

namespace tarnwick::shell {
namespace {

// Replaces every <span data-russian-availability="KIND">TEXT</span> (TEXT without "<") by TEXT
// when `keep`, by nothing otherwise.
std::string resolveMarkers(std::string_view html, std::string_view kind, bool keep) {
  // The opening tag is matched byte for byte, so other spacing, quotes or a further attribute make
  // it ordinary text.
  const std::string open = "<span data-russian-availability=\"" + std::string(kind) + "\">";
  constexpr std::string_view close = "</span>";
  std::string out;
  // End of the input already dealt with: everything before it has been copied to out or dropped on
  // purpose.
  std::size_t done = 0;
  std::size_t at = html.find(open);
  while (at != std::string_view::npos) {
    const std::size_t textStart = at + open.size();
    const std::size_t textEnd = html.find('<', textStart);
    if (textEnd != std::string_view::npos && html.substr(textEnd, close.size()) == close) {
      out.append(html.substr(done, at - done));
      if (keep) out.append(html.substr(textStart, textEnd - textStart));
      done = textEnd + close.size();
      at = html.find(open, done);
    } else {
      // Not a plain marker. Nothing is copied and done stays put, so this text goes out unchanged
      // with the next piece or the tail.
      at = html.find(open, at + 1);
    }
  }
  out.append(html.substr(done));
  return out;
}

std::string withName(std::string_view key) { return HostL10n::render(key, {HostBranding::displayName()}); }

}  // namespace

std::string HostBranding::displayName(const BuildIdentity& identity) {
  if (identity.displayName) return *identity.displayName;
  return HostL10n::render("Dictionary Reader");
}

std::string HostBranding::windowTitle(std::string_view appName, bool isBeta) {
  if (!isBeta) return std::string(appName);
  return HostL10n::render("%@ Beta", {std::string(appName)});
}

std::string HostBranding::helpTitle() { return withName("%@ Help"); }
std::string HostBranding::showTitle() { return withName("Show %@"); }
std::string HostBranding::hideTitle() { return withName("Hide %@"); }
std::string HostBranding::quitTitle() { return withName("Quit %@"); }
std::string HostBranding::trayTooltip() { return withName("%@ \u2014 click to show or hide; right-click for menu"); }

std::string HostBranding::helpHTML(std::string_view html, std::string_view appName,
                                   const HostLanguageAvailability& availability) {
  // The two calls take opposite flags, so a page can carry both wordings side by side and just one
  // of them remains.
  std::string page = resolveMarkers(html, "available", availability.allowsRussian);
  page = resolveMarkers(page, "unavailable", !availability.allowsRussian);

  const std::string name(appName);
  const std::array<std::pair<std::string_view, std::string>, 7> table{{
      {"APP_NAME", name},
      {"HELP_TITLE", HostL10n::render("%@ Help", {name})},
      {"SHOW_APP", HostL10n::render("Show %@", {name})},
      {"HIDE_APP", HostL10n::render("Hide %@", {name})},
      {"QUIT_APP", HostL10n::render("Quit %@", {name})},
      {"SYSTEM_REQUIREMENTS_SUMMARY", HostSystemRequirements::summary()},
      {"APP_STORAGE_DESCRIPTION", HostSystemRequirements::appStorageDescription()},
  }};

  std::string out;
  std::string_view rest = page;
  std::size_t open = rest.find("{{");
  // Without any "{{" open is npos: substr then copies the whole page and the loop is skipped.
  out.append(rest.substr(0, open));
  while (open != std::string_view::npos) {
    // From here rest starts just after a "{{", and component runs to the next one or to the end.
    // In "{{A {{APP_NAME}}!" the first component "A " has no "}}" and is written back with its
    // braces; the second, "APP_NAME}}!", gives the name and "!".
    rest.remove_prefix(open + 2);
    const std::size_t next = rest.find("{{");
    const std::string_view component = rest.substr(0, next);
    const std::size_t close = component.find("}}");
    bool replaced = false;
    if (close != std::string_view::npos) {
      for (const auto& [key, value] : table) {
        if (component.substr(0, close) == key) {
          dict::appendEscapedHtmlQuotes(out, value);
          out.append(component.substr(close + 2));
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      out += "{{";
      out.append(component);
    }
    // next was measured in the shortened rest, which is the view the next round cuts from.
    open = next;
  }
  return out;
}

}  // namespace tarnwick::shell
