// HostContext: what the embedding application hands the reader — its display name, the settings
// store that holds every reader setting, and optionally the folder in which the reader keeps its
// databases and index files (Registry.sqlite, Library.sqlite and Index/ under it). Without a
// container each of those takes its default place under the product folder.
//
// A plain value: copies share the one settings store object, so a setting written through one
// copy is seen through every other.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "settings/settings_store.h"

namespace tarnwick::reader {

// The suite of the standard settings store, used when the host names none or a name is refused.
inline constexpr std::string_view kStandardSettingsSuite = "standard";

struct HostContext {
  std::string appName;
  // Null only when no settings folder can be found at all (no HOME); readers then see nothing stored.
  std::shared_ptr<settings::SettingsStore> defaults;
  std::optional<std::filesystem::path> containerURL;
  // The window's reader: an index build that a kill or a quit stopped before its end is taken up
  // again when the library has started (IndexingPolicy). Off for command-line readers, whose
  // commands build only when asked.
  bool resumesInterruptedBuilds = false;
  // Whether a dictionary the user adds gets its index builds when the "Auto-build" setting
  // (UserSettings::autoBuildOnAdd) says so. Off for command-line readers that build only when
  // asked (dictprobe): they leave the setting, which the window shares, as it is.
  bool autoBuildsOnAdd = true;

  // A context whose settings and files live apart under `storageID`: the settings suite
  // `storageID` and the container <baseDirectory>/<storageID> (baseDirectory: the user's data
  // folder, $XDG_DATA_HOME or ~/.local/share, when not given). Creates nothing on disk.
  // `storageID` must be one plain name (the settings store's suite-name rule): a refused name
  // gives the standard settings store and no container, so it can never place the reader's files
  // outside the base folder. When no base folder can be found there is no container.
  // `settingsFolder` overrides where the suite files live (tests); by default the settings
  // store's own folder.
  static HostContext isolated(std::string appName, const std::string& storageID,
                              std::optional<std::filesystem::path> baseDirectory = std::nullopt,
                              std::optional<std::filesystem::path> settingsFolder = std::nullopt);

  // The context a view gets when nobody gave one: the localised "Dictionary Reader", the
  // standard settings store, no container.
  static HostContext standard(std::optional<std::filesystem::path> settingsFolder = std::nullopt);
};

}  // namespace tarnwick::reader
