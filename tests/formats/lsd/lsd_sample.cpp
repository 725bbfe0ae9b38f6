/*
 * Builds a small LSD file on disk by escaping each word into the writer's heading notation,
 * pairing it with a short article, sorting the entries and handing them to writeDictionary.
 */
#include "lsd_sample.h"

#include <algorithm>
#include <fstream>

#include "lsd_writer.h"

namespace tarnwick::testing {

std::filesystem::path makeLsdSample(const std::filesystem::path& dir, const std::vector<std::string>& headwords) {
  std::vector<lsd::Entry> entries;
  for (const std::string& word : headwords) {
    std::string heading;
    for (const char c : word) {
      // Unescaped, braces would mark unsorted text and vanish from the headword.
      if (c == '{' || c == '}' || c == '\\') heading.push_back('\\');
      heading.push_back(c);
    }
    entries.push_back({heading, "article of " + word});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const lsd::Entry& a, const lsd::Entry& b) { return a.heading < b.heading; });
  lsd::Options options;
  options.name = "Sample";
  const auto bytes = lsd::writeDictionary(entries, options);
  const auto path = dir / "sample.lsd";
  // The temporary stream closes when this statement ends, so the file is complete before its path
  // is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

}  // namespace tarnwick::testing
