// Serves the files an article refers to (pictures, sounds, fonts, style sheets) by path.
// Threading: const and safe to call from several threads at once. Never throws: a missing,
// refused or unreadable resource gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dict {

struct DictionaryResource {
  std::vector<std::uint8_t> data;
  std::string mimeType;
};

class DictionaryResourceProvider {
 public:
  virtual ~DictionaryResourceProvider() = default;
  // `path` already percent-decoded, exactly once, where the article's URL was taken apart;
  // providers never decode it again.
  virtual std::optional<DictionaryResource> resourceForPath(std::string_view path) const = 0;
};

}  // namespace tarnwick::dict
