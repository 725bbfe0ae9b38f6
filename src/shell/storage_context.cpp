#include "shell/storage_context.h"

#include <system_error>

#include "runtime/log.h"
#include "shell/host_branding.h"

namespace tarnwick::shell {
namespace {

namespace fs = std::filesystem;

const runtime::Logger& storageLog() {
  static const runtime::Logger& log = *new runtime::Logger("org.tarnwick.shell", "storage");
  return log;
}

std::optional<fs::path> settingsFolderOf(const Environment& environment) {
  if (auto config = environment.configHome()) return *config / std::string(settings::kProductFolder);
  return std::nullopt;
}

std::shared_ptr<settings::SettingsStore> openSuite(std::string_view suite, const std::optional<fs::path>& folder) {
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

namespace {
// Absolute, with the links of its existing part resolved, "." and ".." folded and no trailing
// slash: a link to the folder and the folder itself are one profile.
fs::path cleanAbsolute(const fs::path& folder) {
  std::error_code error;
  fs::path clean = fs::weakly_canonical(fs::absolute(folder), error);
  if (error) clean = fs::absolute(folder).lexically_normal();
  if (clean.has_relative_path() && clean.filename().empty()) clean = clean.parent_path();  // "…/data/"
  return clean;
}
}  // namespace

std::optional<fs::path> profileFolder(const BuildIdentity& identity, const std::optional<fs::path>& dataFolder,
                                      const Environment& environment) {
  if (dataFolder) return cleanAbsolute(*dataFolder);
  const auto base = environment.dataHome();
  if (!base) return std::nullopt;
  fs::path folder = *base;
  if (identity.isQualityAssurance()) {
    folder /= *identity.bundleID + std::string(kQualityAssuranceSuffix);
  } else if (identity.bundleID == BuildIdentity::kDevelopmentID) {
    folder = folder / std::string(BuildIdentity::kDevelopmentID) / std::string(kDevelopmentDataFolder);
  } else {
    folder /= std::string(settings::kProductFolder);
  }
  return cleanAbsolute(folder);
}

ShellStorage shellStorage(const BuildIdentity& identity, const std::optional<fs::path>& dataFolder,
                          const Environment& environment) {
  ShellStorage storage;
  std::string appName = HostBranding::displayName(identity);
  if (dataFolder) {
    const fs::path folder = fs::absolute(*dataFolder);
    storage.kind = StorageKind::dataFolder;
    storage.reader = dataFolderContext(std::move(appName), folder);
    storage.application = openSuite(reader::kStandardSettingsSuite, folder / std::string(kDataSettingsFolder));
    return storage;
  }
  const auto settingsFolder = settingsFolderOf(environment);
  storage.application = openSuite(reader::kStandardSettingsSuite, settingsFolder);
  if (identity.isQualityAssurance()) {
    storage.kind = StorageKind::qualityAssurance;
    const std::string storageID = *identity.bundleID + std::string(kQualityAssuranceSuffix);
    const auto base = environment.dataHome();
    if (settingsFolder && base) {
      storage.reader = reader::HostContext::isolated(std::move(appName), storageID, base, settingsFolder);
    } else {
      storage.reader.appName = std::move(appName);
      storage.reader.defaults = storage.application;
    }
    return storage;
  }
  storage.reader.appName = std::move(appName);
  storage.reader.defaults = storage.application;
  if (identity.bundleID == BuildIdentity::kDevelopmentID) {
    storage.kind = StorageKind::development;
    if (auto base = environment.dataHome()) {
      storage.reader.containerURL = *base / std::string(BuildIdentity::kDevelopmentID) / std::string(kDevelopmentDataFolder);
    }
  }
  return storage;
}

}  // namespace tarnwick::shell
