#include "dict/directory_resource_provider.h"

#include <string>
#include <system_error>

#include "dict/file_read.h"
#include "dict/resource_mime.h"

namespace tarnwick::dict {
namespace {

bool isInside(const std::string& candidate, const std::string& base) {
  if (candidate == base) return true;
  if (base == "/") return !candidate.empty() && candidate.front() == '/';
  return candidate.size() > base.size() && candidate.compare(0, base.size(), base) == 0 &&
         candidate[base.size()] == '/';
}

}  // namespace

std::optional<DictionaryResource> DirectoryResourceProvider::resourceForPath(std::string_view path) const {
  // The path arrives decoded (where the article's URL was taken apart); decoding it again would
  // make "%2525" a different file than the article names.
  std::string relative(path);
  std::size_t first = relative.find_first_not_of('/');
  if (first == std::string::npos) return std::nullopt;
  relative.erase(0, first);
  if (relative.find('\0') != std::string::npos) return std::nullopt;

  std::error_code error;
  const std::filesystem::path base = std::filesystem::canonical(directory_, error);
  if (error) return std::nullopt;
  const std::filesystem::path candidate = std::filesystem::canonical(base / relative, error);
  if (error) return std::nullopt;
  if (!isInside(candidate.string(), base.string())) return std::nullopt;

  // The resolved path has no links left; refusing one in its last component keeps a link
  // swapped in after the check from leading elsewhere.
  std::optional<std::vector<std::uint8_t>> bytes = readRegularFile(candidate, kMaxWholeFileBytes, false);
  if (!bytes) return std::nullopt;
  return DictionaryResource{std::move(*bytes), std::string(ResourceMIME::typeForPath(path))};
}

}  // namespace tarnwick::dict
