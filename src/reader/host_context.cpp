#include "reader/host_context.h"

#include <cstdlib>

#include "base/resolved_folder.h"
#include "l10n/reader_l10n.h"

namespace tarnwick::reader {
namespace {

std::optional<std::filesystem::path> userDataFolder() {
  // Resolved through the file system: a data folder reached through a link is the folder itself.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return base::resolvedFolder(data);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return base::resolvedFolder(std::filesystem::path(home) / ".local" / "share");
  }
  return std::nullopt;
}

// The container folder itself when the user moved it and left a link of theirs in its place: the
// stores and index files under it are opened refusing links. A link of another user stays, so
// the store that opens under it names it.
std::filesystem::path followedContainer(const std::filesystem::path& folder) {
  try {
    return base::ownLinksFollowed(folder);
  } catch (const std::exception&) {
    return folder;
  }
}

std::shared_ptr<settings::SettingsStore> openSuite(std::string_view suite,
                                                   const std::optional<std::filesystem::path>& folder) {
  try {
    return settings::SettingsStore::open(suite, folder);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

HostContext HostContext::isolated(std::string appName, const std::string& storageID,
                                  std::optional<std::filesystem::path> baseDirectory,
                                  std::optional<std::filesystem::path> settingsFolder) {
  HostContext context;
  context.appName = std::move(appName);
  const bool plainName = settings::SettingsStore::isValidSuiteName(storageID);
  if (plainName) {
    context.defaults = openSuite(storageID, settingsFolder);
    const auto base = baseDirectory ? baseDirectory : userDataFolder();
    if (base) context.containerURL = followedContainer(*base / storageID);
  }
  if (!context.defaults) context.defaults = openSuite(kStandardSettingsSuite, settingsFolder);
  return context;
}

HostContext HostContext::standard(std::optional<std::filesystem::path> settingsFolder) {
  HostContext context;
  context.appName = l10n::ReaderL10n::render("Dictionary Reader");
  context.defaults = openSuite(kStandardSettingsSuite, settingsFolder);
  return context;
}

}  // namespace tarnwick::reader
