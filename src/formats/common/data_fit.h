// Whether an index and the data file it addresses make a whole (dictd, StarDict).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>

#include "base/file_replacements.h"

namespace tarnwick::common {

// Whether `value` is below zero (false for unsigned numbers).
template <class Number>
constexpr bool isNegative(Number value) noexcept {
  if constexpr (std::is_signed_v<Number>) {
    return value < 0;
  } else {
    return false;
  }
}

// Whether an index (its entries' offsets and sizes, parallel) and a data file of `dataLength`
// bytes make a whole: every article lies inside the data and the last one ends where the data
// ends, as the tools that write both lay them out. Checked when a dictionary is opened again
// after a replacement, where an index and a data file of two versions would otherwise be paired
// (a data file renamed in before its index, or one still being written). Throws
// base::FilesChanging naming `dataPath` when they do not.
template <class Offsets, class Sizes>
void throwUnlessDataFits(const Offsets& offsets, const Sizes& sizes, std::int64_t dataLength,
                         const std::filesystem::path& dataPath) {
  const auto length = static_cast<std::uint64_t>(dataLength < 0 ? 0 : dataLength);
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < offsets.size() && i < sizes.size(); ++i) {
    if (isNegative(offsets[i]) || isNegative(sizes[i])) continue;  // never served: no claim on the data
    const auto offset = static_cast<std::uint64_t>(offsets[i]);
    const auto size = static_cast<std::uint64_t>(sizes[i]);
    if (offset > length || size > length - offset) {
      throw base::FilesChanging(dataPath, "the index addresses bytes beyond the end of " + dataPath.filename().string());
    }
    if (offset + size > end) end = offset + size;
  }
  if (end != length) {
    throw base::FilesChanging(dataPath, dataPath.filename().string() + " holds more than its index addresses");
  }
}

}  // namespace tarnwick::common
