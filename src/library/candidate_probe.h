// The candidate probe: the size of a dictionary and, where a small header or index declares
// it, its number of headwords, without opening the dictionary. The add-dictionaries sheet shows
// both beside each candidate.
//
// Only dictionary items are probed (indexes/dictionary_item.h): a regular file, or a bundle,
// whose size is that of its Body.data. A FIFO, a device, a folder without Body.data or a
// missing file gives neither figure, at once (stat first; files are opened through
// base::RegularFile, which never blocks). Counts:
//   mdict     the entry count the key section declares (read from the header and the head of the
//             key section only);
//   stardict  the "wordcount" of the .ifo file;
//   dictd     the number of non-empty lines of the .index file;
//   others    none, and no file is read.
// Never throws; stateless; calls may run in parallel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "dict/dictionary_format.h"

namespace tarnwick::library {

struct CandidateProbe {
  // A StarDict .ifo larger than this is no information file.
  inline static constexpr std::uint64_t kMaxIfoBytes = 1u << 20;

  std::optional<std::int64_t> byteSize;
  std::optional<std::int64_t> headwordCount;

  // byteSize from fileSize; headwordCount from cheapHeadwordCount when a format is given.
  static CandidateProbe probe(const std::filesystem::path& path, std::optional<dict::DictionaryFormat> format);
  static std::optional<std::int64_t> fileSize(const std::filesystem::path& path);
  static std::optional<std::int64_t> cheapHeadwordCount(const std::filesystem::path& path,
                                                        dict::DictionaryFormat format);
};

}  // namespace tarnwick::library
