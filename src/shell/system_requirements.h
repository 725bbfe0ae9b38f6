// HostSystemRequirements: the texts that say what the program needs, for the About window and
// the help page. On Linux they come from the build (build_config.h.in), never from walking the
// installed files (they are spread over /usr):
//   operatingSystem: "Linux (Debian %@ or later)" with the oldest Debian release built for;
//                    the untranslated "Linux" when the build names none.
//   hardware:        "%@ processor" with the processor architecture built for ("x86-64",
//                    "ARM64", or CMake's name of it).
//   summary:         operatingSystem, " · " (U+00B7), hardware.
//   appStorageDescription: "This installed app’s files total approximately %@, excluding
//                    dictionaries and indexes." with the installed size in decimal units when the
//                    build knows it (TARNWICK_INSTALLED_SIZE, bytes); otherwise the hint
//                    "See the installed size in your package manager.". Fixed at its first
//                    read for the rest of the process (in the language selected then).
// Rendered with HostL10n in the selected interface language. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::shell {

struct HostSystemRequirements {
  HostSystemRequirements() = delete;

  static std::string operatingSystem(std::optional<std::string_view> minimumDebian);
  static std::string operatingSystem();
  static std::string hardware(std::string_view architecture);
  static std::string hardware();
  static std::string summary();
  static std::string storageDescription(std::optional<std::uint64_t> installedBytes);
  static const std::string& appStorageDescription();

  // "x86_64"/"AMD64" → "x86-64", "aarch64"/"arm64" → "ARM64", anything else as it is.
  static std::string architectureName(std::string_view processor);
  // A byte count in decimal units with one decimal place from kB up ("812 bytes", "4.2 MB").
  static std::string byteCount(std::uint64_t bytes);
};

}  // namespace tarnwick::shell
