// Where the program keeps its data and settings, decided once at start from the build identity,
// the program's --data option and the environment. readerContext() is the reader::HostContext
// handed to session::DictionaryReader; shellStorage() adds the application's own settings store
// (host.language, host.appearance.*), which the application hands to HostL10n::useSettings() and
// the HostLanguageController.
//
//   --data DIR (any build): everything under DIR, in the layout `dictprobe library --data DIR`
//       uses, so both open the same library: registry, history and indexes in DIR/library, the
//       reader's settings in DIR/settings/library.json, the application's in
//       DIR/settings/standard.json. Creates nothing; the stores make their folders when written.
//       DIR is resolved once through the file system (base::resolvedFolder), as is the user's data
//       folder below which the other kinds keep theirs: a folder reached through a symbolic link
//       works, while the stores still refuse a link inside their own folders.
//   quality-assurance identifier (BuildIdentity::kQualityAssuranceIDs): storage apart under
//       "<identifier>.library" — the reader's settings suite of that name in
//       $XDG_CONFIG_HOME/Pewterbook, its data in $XDG_DATA_HOME/<identifier>.library; the
//       application's settings in the standard suite.
//   development identifier: the reader's data in $XDG_DATA_HOME/com.vantor.Pewterbook.dev/Library,
//       settings in the standard suite.
//   release (any other identifier): no container, so the reader uses its own product folder
//       ($XDG_DATA_HOME/Pewterbook), settings in the standard suite.
// Only the identifier decides (a build that is a development build by its variant alone gets the
// release context); give current() (BuildIdentity::current()), whose inconsistent identity has
// already become the release one. The application name is HostBranding::displayName(identity).
// A folder that cannot be found (no XDG variable and no HOME) leaves the context without a
// container, and a settings store that cannot be opened leaves it null (nothing stored, writes
// reported); nothing here throws.
//
// Threading: call once, on the UI thread, before the reader facade is made.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "reader/host_context.h"
#include "settings/settings_store.h"
#include "shell/build_identity.h"
#include "shell/environment.h"

namespace tarnwick::shell {

// The layout below --data DIR (dictprobe's headless reader uses the same constants).
inline constexpr std::string_view kDataLibraryFolder = "library";   // the reader's container
inline constexpr std::string_view kDataSettingsFolder = "settings";  // the settings suites
// The reader's settings suite under --data DIR is named like its container folder.
inline constexpr std::string_view kDataReaderSuite = kDataLibraryFolder;
inline constexpr std::string_view kQualityAssuranceSuffix = ".library";
inline constexpr std::string_view kDevelopmentDataFolder = "Library";

enum class StorageKind { release, development, qualityAssurance, dataFolder };

struct ShellStorage {
  StorageKind kind = StorageKind::release;
  reader::HostContext reader;
  std::shared_ptr<settings::SettingsStore> application;
};

ShellStorage shellStorage(const BuildIdentity& identity, const std::optional<std::filesystem::path>& dataFolder,
                          const Environment& environment);

inline reader::HostContext readerContext(const BuildIdentity& identity,
                                         const std::optional<std::filesystem::path>& dataFolder,
                                         const Environment& environment) {
  return shellStorage(identity, dataFolder, environment).reader;
}

// The one folder that tells one profile of the user from another, for the single-instance
// socket: DIR under --data DIR, else the folder the reader keeps its library in for this build
// ($XDG_DATA_HOME or ~/.local/share, then the build's folder below it), absolute and clean, with
// the symbolic links of the part that exists resolved.
// Nothing when no data folder can be found (no XDG_DATA_HOME and no HOME). Creates nothing.
std::optional<std::filesystem::path> profileFolder(const BuildIdentity& identity,
                                                   const std::optional<std::filesystem::path>& dataFolder,
                                                   const Environment& environment);

// The folder the reader's registry and history stores live in (their container, as shellStorage
// gives it), whose lock tells that a process has the library open; none when the reader would
// use its default product folder. Opens and creates nothing.
std::optional<std::filesystem::path> storeFolder(const BuildIdentity& identity,
                                                 const std::optional<std::filesystem::path>& dataFolder,
                                                 const Environment& environment);

// The reader's context of `dataFolder` alone (the --data layout), named `appName`.
reader::HostContext dataFolderContext(std::string appName, const std::filesystem::path& dataFolder);

}  // namespace tarnwick::shell
