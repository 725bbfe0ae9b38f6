/*
 * Serves reads from memory and makes them fail at chosen points, either when a byte total shared
 * by all reads would be passed or where the held bytes end.
 */
#include "failing_byte_source.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::testing {

bool FailingByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!codec::fits(offset, out.size(), bytes_.size())) return false;
  std::uint64_t before = served_.load();
  do {
    // Comparing with what is left cannot overflow as a sum could. With a budget of 10 and 8
    // served, a read of 3 is refused, and one of 2 would still pass.
    if (before > budget_ || out.size() > budget_ - before) {
      refused_.fetch_add(1);
      return false;
    }
  } while (!served_.compare_exchange_weak(before, before + out.size()));
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

ShortByteSource::ShortByteSource(codec::Bytes bytes, std::uint64_t kept) : claimedSize_(bytes.size()) {
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kept, bytes.size())));
  bytes_ = std::move(bytes);
}

bool ShortByteSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  if (!codec::fits(offset, out.size(), bytes_.size())) return false;
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

}  // namespace tarnwick::testing
