/*
 * Packs id lists into bytes and back: encode() writes the gaps between sorted ids, and decode()
 * adds them up again, both counting from 0, so closely spaced ids take one byte each.
 */
#include "indexes/posting_list.h"

#include <algorithm>

namespace tarnwick::library::PostingList {

std::vector<std::uint8_t> encode(std::span<const std::uint32_t> ids) {
  std::vector<std::uint8_t> out;
  if (ids.empty()) return out;
  std::vector<std::uint32_t> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  out.reserve(sorted.size());
  std::uint32_t previous = 0;
  for (const std::uint32_t id : sorted) {
    // Ascending order keeps this subtraction from wrapping. Ids 300 and 5 become 5 and 300, with
    // differences 5 and 295, stored as 05 A7 02.
    std::uint32_t difference = id - previous;
    while (difference >= 0x80) {
      out.push_back(static_cast<std::uint8_t>((difference & 0x7F) | 0x80));
      difference >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(difference));
    previous = id;
  }
  return out;
}

std::vector<std::uint32_t> decode(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> ids;
  ids.reserve(bytes.size());
  std::uint32_t sum = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint32_t value = 0;
    bool finished = false;
    for (int group = 0; group < 5 && i < bytes.size(); ++group) {
      const std::uint8_t byte = bytes[i++];
      // The fifth group starts at bit 28, so only four of its bits fit in 32.
      const std::uint32_t bits = group == 4 ? (byte & 0x0Fu) : (byte & 0x7Fu);
      value |= bits << (7 * group);
      if ((byte & 0x80) == 0) {
        finished = true;
        break;
      }
      if (group == 4) {
        // An over-long value: its further bytes run to the first without bit 7 and add nothing.
        while (i < bytes.size() && (bytes[i] & 0x80) != 0) ++i;
        // The closing byte is consumed too, so the next value starts at its own first byte. If the
        // blob ends before one, finished stays false and the value is dropped.
        if (i < bytes.size()) {
          ++i;
          finished = true;
        }
      }
    }
    if (!finished) break;  // the blob ended inside a value
    sum += value;
    ids.push_back(sum);
  }
  return ids;
}

}  // namespace tarnwick::library::PostingList
