// Real dictionary content for the test-side writers of the Babylon and Sdict suites: the first
// articles of a Debian dictd dictionary (/usr/share/dictd/<name>.index + .dict.dz), read
// directly (zlib for the gzip data, the dictd base-64 numbers by hand).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct SampleArticle {
  std::string headword;
  std::string article;  // UTF-8 text as the dictd data holds it
};

// Up to `count` articles whose headwords are not "00-database…" entries, plus every article
// whose headword is listed in `also`; nothing when the dictionary is not installed.
std::optional<std::vector<SampleArticle>> dictdSample(const std::string& name, std::size_t count,
                                                      const std::vector<std::string>& also = {});

}  // namespace tarnwick::testing
