/*
 * Builds the requirement texts from constants fixed at build time. The overloads without arguments
 * pass the build's values to the ones with a parameter, which hold the wording and the fallbacks
 * and can be called with other values. Most texts are rendered again on each call and so follow
 * the selected language; the storage text is kept after its first use.
 */
#include "shell/system_requirements.h"

#include <charconv>

#include <fmt/format.h>

#include "shell/build_config.h"
#include "shell/host_l10n.h"

namespace tarnwick::shell {
namespace {

std::optional<std::uint64_t> configuredSize() {
  const std::string_view text = config::kInstalledSize;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be one number that fits 64 bits: "4200000" is taken, while "42 MB" stops
  // at the space and gives nothing, as does an empty text.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string HostSystemRequirements::operatingSystem(std::optional<std::string_view> minimumDebian) {
  if (!minimumDebian || minimumDebian->empty()) return "Linux";
  return HostL10n::render("Linux (Debian %@ or later)", {std::string(*minimumDebian)});
}

std::string HostSystemRequirements::operatingSystem() { return operatingSystem(std::string_view(config::kMinimumDebian)); }

std::string HostSystemRequirements::hardware(std::string_view architecture) {
  return HostL10n::render("%@ processor", {architectureName(architecture)});
}

std::string HostSystemRequirements::hardware() { return hardware(config::kArchitecture); }

std::string HostSystemRequirements::summary() { return operatingSystem() + " \u00b7 " + hardware(); }

std::string HostSystemRequirements::storageDescription(std::optional<std::uint64_t> installedBytes) {
  // A size of zero is treated as unknown, so the text never claims that the files take no space.
  if (!installedBytes || *installedBytes == 0) return HostL10n::render("See the installed size in your package manager.");
  return HostL10n::render("This installed app\u2019s files total approximately %@, excluding dictionaries and indexes.",
                          {byteCount(*installedBytes)});
}

const std::string& HostSystemRequirements::appStorageDescription() {
  // Initialised once, even when several threads arrive together, and later calls return the same
  // string; a caller that runs before the language is selected fixes the wrong one for the
  // process.
  static const std::string description = storageDescription(configuredSize());
  return description;
}

std::string HostSystemRequirements::architectureName(std::string_view processor) {
  if (processor == "x86_64" || processor == "AMD64" || processor == "amd64") return "x86-64";
  if (processor == "aarch64" || processor == "arm64" || processor == "ARM64") return "ARM64";
  return std::string(processor);
}

std::string HostSystemRequirements::byteCount(std::uint64_t bytes) {
  if (bytes < 1000) return fmt::format("{} bytes", bytes);
  constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // The limit is 999.95 rather than 1000 because one decimal is printed: 999,950 bytes would round
  // to "1000.0 kB" and becomes "1.0 MB" instead, while 999,949 stays "999.9 kB". The largest
  // 64-bit count ends at "18.4 EB", within the table.
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace tarnwick::shell
