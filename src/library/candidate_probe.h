// The candidate probe: what the add-dictionaries sheet shows beside each candidate — the
// dictionary's title, the size of its data and its number of headwords — counted the way the
// library counts them once the dictionary is added, so the sheet and the Library pane agree.
//
// Only dictionary items are probed (indexes/dictionary_item.h): a regular file, or a bundle. A
// FIFO, a device, a folder without Body.data or a missing file gives nothing, at once (stat
// first; files are opened through base::RegularFile, which never blocks).
//   dictd, stardict  opened with their readers (cancellable through `stop`): the reader's title
//                    and its headword count (distinct headwords, as the library shows them); the
//                    size is that of the data file beside the index (".dict.dz" or ".dict");
//   mdict            the entry count the key section declares (header and head of the key
//                    section only; the reader counts the same keys); the file's size;
//   others           no title and no count (reading them means parsing the whole file); the
//                    size of the file, a bundle's that of its Body.data.
// A dictionary that does not open gives no title and no count. Never throws; stateless; calls
// may run in parallel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "dict/dictionary_format.h"

namespace tarnwick::library {

struct CandidateProbe {
  // A StarDict .ifo larger than this is no information file.
  inline static constexpr std::uint64_t kMaxIfoBytes = 1u << 20;

  std::optional<std::string> title;
  std::optional<std::int64_t> byteSize;
  std::optional<std::int64_t> headwordCount;

  static CandidateProbe probe(const std::filesystem::path& path, std::optional<dict::DictionaryFormat> format,
                              std::stop_token stop = {});
  // The size of the file, or of a bundle's Body.data.
  static std::optional<std::int64_t> fileSize(const std::filesystem::path& path);
};

}  // namespace tarnwick::library
