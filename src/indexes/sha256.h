// SHA-256 (FIPS 180-4) over OpenSSL's EVP interface, fed a little at a time. libcrypto is
// loaded when the first digest is made, not when the program starts.
//
// One Sha256 value is one digest in progress; it is confined to one thread at a time. Creating
// one fails only for lack of memory (std::bad_alloc) or when libcrypto cannot be loaded
// (std::runtime_error).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarnwick::library {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed; the value is spent afterwards (create a new one to go on).
  Digest finish();

  // 64 lower-case hexadecimal digits, two per byte in digest order.
  static std::string hex(const Digest& digest);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace tarnwick::library
