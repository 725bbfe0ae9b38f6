// The RIPEMD-128 hash function (Dobbertin, Bosselaers, Preneel), used to derive the key that
// deciphers an MDict key-block information. Pure and thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarnwick::mdict::RIPEMD128 {

using Digest = std::array<std::uint8_t, 16>;

// The 16-byte digest of `data`, its four words written little-endian.
Digest hash(std::span<const std::uint8_t> data);

}  // namespace tarnwick::mdict::RIPEMD128
