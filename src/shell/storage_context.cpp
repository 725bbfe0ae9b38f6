/*
 * Turns the build identity, the --data folder and the environment into folders and opened settings
 * stores. shellStorage() builds the whole context, while profileFolder() and storeFolder() work
 * out matching paths without opening a store. All three test in the same order: a --data folder
 * first, then the quality-assurance identity, then the development one, then release. Their path
 * rules are written out separately, so a change to the layout in one has to be made in the others
 * too.
 */
#include "shell/storage_context.h"

#include <system_error>

#include "base/resolved_folder.h"
#include "runtime/log.h"
#include "shell/host_branding.h"

namespace tarnwick::shell {
namespace {

namespace fs = std::filesystem;

const runtime::Logger& storageLog() {
  // Allocated once and never destroyed, so logging still works while other static objects are torn
  // down at exit.
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.shell", "storage");
  return log;
}

std::optional<fs::path> settingsFolderOf(const Environment& environment) {
  if (auto config = environment.configHome()) return *config / std::string(settings::kProductFolder);
  return std::nullopt;
}

std::shared_ptr<settings::SettingsStore> openSuite(std::string_view suite, const std::optional<fs::path>& folder) {
  // No folder gives null silently; a store that fails to open is logged and gives null as well, so
  // callers handle one case.
  if (!folder) return nullptr;
  try {
    return settings::SettingsStore::open(suite, folder);
  } catch (const std::exception& error) {
    storageLog().error("cannot open the settings suite '{}' in {}: {}", suite, folder->string(), error.what());
    return nullptr;
  }
}

}  // namespace

reader::HostContext dataFolderContext(std::string appName, const fs::path& dataFolder) {
  return reader::HostContext::isolated(std::move(appName), std::string(kDataLibraryFolder), dataFolder,
                                       dataFolder / std::string(kDataSettingsFolder));
}

std::optional<fs::path> profileFolder(const BuildIdentity& identity, const std::optional<fs::path>& dataFolder,
                                      const Environment& environment) {
  // The --data folder wins over any identity, so two builds given the same folder get the same
  // profile.
  if (dataFolder) return base::resolvedFolder(*dataFolder);
  const auto dataHome = environment.dataHome();
  if (!dataHome) return std::nullopt;
  fs::path folder = *dataHome;
  if (identity.isQualityAssurance()) {
    // The suffix is joined to the identifier as text before the path append, giving one folder
    // named "<identifier>.library", not a subfolder. Reading bundleID here relies on
    // isQualityAssurance() being true only when there is one.
    folder /= *identity.bundleID + std::string(kQualityAssuranceSuffix);
  } else if (identity.bundleID == BuildIdentity::kDevelopmentID) {
    folder = folder / std::string(BuildIdentity::kDevelopmentID) / std::string(kDevelopmentDataFolder);
  } else {
    folder /= std::string(settings::kProductFolder);
  }
  return base::resolvedFolder(folder);
}

std::optional<fs::path> storeFolder(const BuildIdentity& identity, const std::optional<fs::path>& dataFolder,
                                    const Environment& environment) {
  if (dataFolder) return base::resolvedFolder(*dataFolder) / std::string(kDataLibraryFolder);
  const auto dataHome = environment.dataHome();
  if (!dataHome) return std::nullopt;
  if (identity.isQualityAssurance()) {
    // Mirrors shellStorage(), which makes the isolated context only when both the settings and the
    // data folder are known. Without this test a folder would be named that the reader doesn't use
    // as its container.
    if (!settingsFolderOf(environment)) return std::nullopt;
    return base::resolvedFolder(*dataHome) / (*identity.bundleID + std::string(kQualityAssuranceSuffix));
  }
  if (identity.bundleID == BuildIdentity::kDevelopmentID) {
    return base::resolvedFolder(*dataHome / std::string(BuildIdentity::kDevelopmentID) /
                                std::string(kDevelopmentDataFolder));
  }
  // Release has no container of its own. profileFolder() differs here and still names the product
  // folder, since it must tell profiles apart in every build.
  return std::nullopt;
}

ShellStorage shellStorage(const BuildIdentity& identity, const std::optional<fs::path>& dataFolder,
                          const Environment& environment) {
  ShellStorage storage;
  std::string appName = HostBranding::displayName(identity);
  if (dataFolder) {
    // Resolved once here: the stores refuse a link anywhere below this folder, none above it.
    const fs::path folder = base::resolvedFolder(*dataFolder);
    // Returns before the environment is consulted, so --data works with neither HOME nor the XDG
    // variables set.
    storage.kind = StorageKind::dataFolder;
    storage.reader = dataFolderContext(std::move(appName), folder);
    storage.application = openSuite(reader::kStandardSettingsSuite, folder / std::string(kDataSettingsFolder));
    return storage;
  }
  const auto settingsFolder = settingsFolderOf(environment);
  // Opened before the identity is looked at, because each of the remaining kinds keeps the
  // application's settings in this standard suite.
  storage.application = openSuite(reader::kStandardSettingsSuite, settingsFolder);
  if (identity.isQualityAssurance()) {
    storage.kind = StorageKind::qualityAssurance;
    const std::string storageID = *identity.bundleID + std::string(kQualityAssuranceSuffix);
    const auto dataHome = environment.dataHome();
    if (settingsFolder && dataHome) {
      // The data folder is resolved before the storage identifier comes into play, so links
      // leading to it are followed while the part below is left for the stores to judge.
      storage.reader = reader::HostContext::isolated(std::move(appName), storageID, base::resolvedFolder(*dataHome),
                                                     settingsFolder);
    } else {
      // With one of the two folders unknown, the reader shares the application's store, which may
      // be null, and gets no container; the kind stays qualityAssurance.
      storage.reader.appName = std::move(appName);
      storage.reader.defaults = storage.application;
    }
    return storage;
  }
  storage.reader.appName = std::move(appName);
  storage.reader.defaults = storage.application;
  if (identity.bundleID == BuildIdentity::kDevelopmentID) {
    storage.kind = StorageKind::development;
    // Without a data folder the kind is still development, but containerURL stays unset.
    if (auto dataHome = environment.dataHome()) {
      storage.reader.containerURL = base::resolvedFolder(*dataHome / std::string(BuildIdentity::kDevelopmentID) /
                                                         std::string(kDevelopmentDataFolder));
    }
  }
  return storage;
}

}  // namespace tarnwick::shell
