#include "indexes/index_storage.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/error.h"
#include "base/resolved_folder.h"
#include "dict/opening_cache.h"
#include "indexes/content_fingerprint.h"
#include "indexes/file_facts.h"

namespace tarnwick::library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProductFolder = "Pewterbook";
constexpr std::string_view kIndexFolder = "Index";
constexpr std::string_view kOpeningsFolder = "Openings";

fs::path absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  fs::path path(value);
  return path.is_absolute() ? path : fs::path();
}

}  // namespace

std::string_view rawValue(IndexType type) noexcept {
  switch (type) {
    case IndexType::body: return "Body";
    case IndexType::fuzzy: return "Fuzzy";
    case IndexType::fullText: return "Full text";
  }
  return "Body";
}

std::optional<IndexType> indexTypeFromRawValue(std::string_view text) noexcept {
  for (const IndexType type : kAllIndexTypes) {
    if (rawValue(type) == text) return type;
  }
  return std::nullopt;
}

std::string_view rawValue(IndexFamily family) noexcept {
  switch (family) {
    case IndexFamily::body: return "body";
    case IndexFamily::fuzzy: return "fuzzy";
    case IndexFamily::phonetic: return "phonetic";
    case IndexFamily::fullText: return "fullText";
  }
  return "body";
}

std::optional<IndexFamily> indexFamilyFromRawValue(std::string_view text) noexcept {
  for (const IndexFamily family : kAllIndexFamilies) {
    if (rawValue(family) == text) return family;
  }
  return std::nullopt;
}

std::string_view filename(IndexFamily family) noexcept {
  return family == IndexFamily::fullText ? std::string_view("fulltext") : rawValue(family);
}

namespace IndexKey {

std::optional<std::string> deriveForSourceAt(const std::optional<fs::path>& source) {
  if (!source) return std::nullopt;
  // Every start asks for every dictionary's key (the restore, the coordinator, the inventory):
  // the fingerprint is remembered with the file's stamp, taken before the file is read, across
  // processes (indexes/file_facts.h), and computed again only when the stamp differs.
  const std::optional<dict::FileStamp> stamp = dict::FileStamp::of(*source);
  std::optional<std::string> fingerprint;
  if (stamp) fingerprint = FileFacts::recall(FileFacts::Fact::contentFingerprint, *source, *stamp);
  if (!fingerprint) {
    fingerprint = ContentFingerprint::compute(*source);
    if (!fingerprint) return std::nullopt;
    if (stamp && dict::FileStamp::of(*source) == stamp) {
      FileFacts::remember(FileFacts::Fact::contentFingerprint, *source, *stamp, *fingerprint);
    }
  }
  for (char& c : *fingerprint) {
    if (c == ':') c = '-';
  }
  return fingerprint;
}

bool isConfined(std::string_view key) noexcept {
  return !key.empty() && key != "." && key.find('/') == std::string_view::npos &&
         key.find('\0') == std::string_view::npos && key.find("..") == std::string_view::npos;
}

}  // namespace IndexKey

fs::path IndexStorage::defaultRoot() {
  fs::path data = absoluteFromEnvironment("XDG_DATA_HOME");
  if (data.empty()) {
    const fs::path home = absoluteFromEnvironment("HOME");
    if (home.empty()) {
      throw base::Error(base::ErrorCategory::notFound, "no data folder: neither XDG_DATA_HOME nor HOME is an absolute path");
    }
    data = home / ".local" / "share";
  }
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) {
    throw base::Error(base::categoryFromErrno(ec.value()), "cannot create the data folder: " + ec.message(), {data});
  }
  // Resolved through the file system (a home or ~/.local reached through a link): the stores
  // refuse links only inside their own folder.
  return base::resolvedFolder(data / kProductFolder);
}

fs::path IndexStorage::baseDirectory() const {
  const fs::path folder = (root_ ? *root_ : defaultRoot()) / kIndexFolder;
  // The Index folder is the one place inside the root the user may put elsewhere (indexes kept
  // on another disk, through a link in its place): such a link is resolved here, as the root
  // itself is, so that the stores, which open their files refusing every link on the way, are
  // given the folder itself. The key folders and files inside it are the builds' own: a link
  // there stays refused.
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(folder, error))) return base::resolvedFolder(folder);
  return folder;
}

fs::path IndexStorage::openingsDirectory() const { return (root_ ? *root_ : defaultRoot()) / kOpeningsFolder; }

fs::path IndexStorage::directoryURLForKey(std::string_view key) const {
  if (!IndexKey::isConfined(key)) {
    throw base::Error(base::ErrorCategory::malformed, "index key is not one plain folder name: " + std::string(key));
  }
  return baseDirectory() / fs::path(std::string(key));
}

fs::path IndexStorage::url(IndexFamily family, std::string_view key) const {
  return directoryURLForKey(key) / (std::string(filename(family)) + ".sqlite");
}

fs::path IndexStorage::ensureDirectoryForKey(std::string_view key) const {
  const fs::path folder = directoryURLForKey(key);
  std::error_code ec;
  // An Index link whose folder is gone (indexes kept on a disk that is not mounted): the link and
  // the folder it names are said, not "File exists".
  const fs::path link = (root_ ? *root_ : defaultRoot()) / kIndexFolder;
  if (fs::is_symlink(fs::symlink_status(link, ec)) && !fs::exists(link, ec)) {
    const fs::path target = fs::read_symlink(link, ec);
    const fs::path missing = ec ? fs::path() : (link.parent_path() / target).lexically_normal();
    throw base::Error(base::ErrorCategory::notFound,
                      "cannot create the index folder: " + link.string() + " is a link to " +
                          (missing.empty() ? std::string("a folder") : missing.string()) + ", which does not exist",
                      {folder});
  }
  fs::create_directories(folder, ec);
  if (ec) {
    throw base::Error(base::categoryFromErrno(ec.value()), "cannot create the index folder: " + ec.message(), {folder});
  }
  return folder;
}

fs::path IndexStorage::ensuredURL(IndexFamily family, std::string_view key) const {
  return ensureDirectoryForKey(key) / (std::string(filename(family)) + ".sqlite");
}

}  // namespace tarnwick::library
