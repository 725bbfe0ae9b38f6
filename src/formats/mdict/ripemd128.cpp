/*
 * Computes a 16-byte digest by folding the input, 64 bytes at a time, into four 32-bit words.
 * hash() sets the starting words, passes the whole blocks straight from the input to compress(),
 * then copies the remainder into a buffer, pads it and compresses that too. compress() carries the
 * state from one block to the next, so the blocks must go in order and the state is written out
 * only after the padded tail.
 */
#include "formats/mdict/ripemd128.h"

#include <vector>

namespace tarnwick::mdict::RIPEMD128 {
namespace {

// Each row serves one round of 16 steps and names every message word from 0 to 15 once.
constexpr std::uint8_t kLeftWord[64] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15,  //
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9, 5,  2,  14, 11, 8,   //
    3, 10, 14, 4, 9,  15, 8,  1,  2, 7, 0,  6,  13, 11, 5,  12,  //
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7, 15, 14, 5,  6,  2};
constexpr std::uint8_t kRightWord[64] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
constexpr std::uint8_t kLeftShift[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
constexpr std::uint8_t kRightShift[64] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
constexpr std::uint32_t kLeftConstant[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr std::uint32_t kRightConstant[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// n must lie between 1 and 31, since n = 0 would shift a 32-bit value by 32, which is undefined;
// the shift tables hold 5 to 15.
constexpr std::uint32_t rotl(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// The four boolean functions; round r of the left line uses f(r), of the right line f(3 - r).
constexpr std::uint32_t f(unsigned round, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    default: return (x & z) | (y & ~z);
  }
}

void compress(std::uint32_t h[4], const std::uint8_t* block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = static_cast<std::uint32_t>(block[4 * i]) | (static_cast<std::uint32_t>(block[4 * i + 1]) << 8) |
           (static_cast<std::uint32_t>(block[4 * i + 2]) << 16) |
           (static_cast<std::uint32_t>(block[4 * i + 3]) << 24);
  }
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
  std::uint32_t ar = h[0], br = h[1], cr = h[2], dr = h[3];
  for (unsigned j = 0; j < 64; ++j) {
    const unsigned round = j / 16;
    // t is computed from all four old values before the moves below overwrite them; the unsigned
    // sum wraps modulo 2^32.
    std::uint32_t t = rotl(a + f(round, b, c, d) + x[kLeftWord[j]] + kLeftConstant[round], kLeftShift[j]);
    a = d;
    d = c;
    c = b;
    b = t;
    t = rotl(ar + f(3 - round, br, cr, dr) + x[kRightWord[j]] + kRightConstant[round], kRightShift[j]);
    ar = dr;
    dr = cr;
    cr = br;
    br = t;
  }
  // Both lines are added crosswise to the old state. h[0] is still read for h[3], so its new value
  // waits in t until the end.
  const std::uint32_t t = h[1] + c + dr;
  h[1] = h[2] + d + ar;
  h[2] = h[3] + a + br;
  h[3] = h[0] + b + cr;
  h[0] = t;
}

}  // namespace

Digest hash(std::span<const std::uint8_t> data) {
  std::uint32_t h[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  std::size_t whole = data.size() - data.size() % 64;
  for (std::size_t i = 0; i < whole; i += 64) compress(h, data.data() + i);

  // Padding: 0x80, zeros, then the message length in bits as a 64-bit little-endian number.
  std::vector<std::uint8_t> tail(data.begin() + static_cast<std::ptrdiff_t>(whole), data.end());
  // A remainder of 55 bytes becomes 56 here and needs one block with the length; one of 56 becomes
  // 57, is padded to 120 and takes two. Empty input still gives one block.
  tail.push_back(0x80);
  while (tail.size() % 64 != 56) tail.push_back(0);
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) tail.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  for (std::size_t i = 0; i < tail.size(); i += 64) compress(h, tail.data() + i);

  Digest out{};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<std::uint8_t>(h[i] >> (8 * k));
  }
  return out;
}

}  // namespace tarnwick::mdict::RIPEMD128
