// Ed25519 signatures (OpenSSL) over the update feed and archives, and the strict Base64 that keys
// and signatures are written in. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::update {

inline constexpr std::size_t kEd25519KeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// Standard Base64 with padding; nothing for any other character (whitespace and line breaks
// included), a wrong length or non-zero padding bits.
std::optional<std::vector<std::uint8_t>> decodeBase64Strict(std::string_view text);
std::string encodeBase64(std::span<const std::uint8_t> bytes);

// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` under `publicKey`
// (32 bytes). Any other size gives false.
bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

}  // namespace tarnwick::update
