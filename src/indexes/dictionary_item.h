// What a dictionary location on disk is, decided with stat only (nothing is opened, so a FIFO
// or a device never blocks here).
//
// A dictionary is either one regular file or an Apple dictionary bundle: a folder whose
// Contents/Resources/Body.data or Contents/Body.data is a regular file inside the bundle. Every
// other thing (a FIFO, a device, a socket, a folder without Body.data, a missing path) is no
// dictionary item. Detection, fingerprints and candidate probes all start here, so they agree
// on what they accept. Stateless; thread-safe.
#pragma once

#include <filesystem>
#include <optional>

namespace tarnwick::library {

struct DictionaryItem {
  enum class Kind { file, bundle };
  Kind kind;
  // The file whose bytes stand for the dictionary: the file itself, or the bundle's Body.data.
  std::filesystem::path contentFile;
};

std::optional<DictionaryItem> dictionaryItemAt(const std::filesystem::path& path) noexcept;

// The Body.data of the bundle folder `folder`, when it is a regular file that stays inside the
// bundle (a link leading out is refused); nothing otherwise.
std::optional<std::filesystem::path> bundleBodyData(const std::filesystem::path& folder) noexcept;

}  // namespace tarnwick::library
