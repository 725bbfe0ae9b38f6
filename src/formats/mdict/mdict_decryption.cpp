/*
 * Deciphers key-block information with a key hashed from the block's own bytes 4 to 7 and four
 * fixed bytes.
 */
#include "formats/mdict/mdict_decryption.h"

#include <array>

#include "formats/mdict/ripemd128.h"

namespace tarnwick::mdict::MDictDecryption {

codec::Bytes decryptKeyBlockInfo(codec::ByteView block) {
  if (block.size() < 9) return codec::Bytes(block.begin(), block.end());
  const std::array<std::uint8_t, 8> material = {block[4], block[5], block[6], block[7], 0x95, 0x36, 0x00, 0x00};
  const RIPEMD128::Digest key = RIPEMD128::hash(material);
  codec::Bytes out(block.begin(), block.begin() + 8);
  const codec::Bytes body = fastDecrypt(block.subspan(8), codec::ByteView(key.data(), key.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

codec::Bytes fastDecrypt(codec::ByteView data, codec::ByteView key) {
  codec::Bytes out(data.begin(), data.end());
  // Also keeps i % key.size() below from dividing by zero.
  if (key.empty()) return out;
  std::uint8_t previous = 0x36;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint8_t c = data[i];
    const auto swapped = static_cast<std::uint8_t>((c >> 4) | (c << 4));
    // A first byte 0x12 swaps to 0x21, and 0x21 ^ 0x36 = 0x17 is then XORed with i = 0 and key[0].
    out[i] = static_cast<std::uint8_t>(swapped ^ previous ^ static_cast<std::uint8_t>(i & 0xFF) ^ key[i % key.size()]);
    // The chain runs on the stored byte, not on the deciphered one.
    previous = c;
  }
  return out;
}

}  // namespace tarnwick::mdict::MDictDecryption
