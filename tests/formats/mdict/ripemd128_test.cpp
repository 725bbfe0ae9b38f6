/*
 * Checks the RIPEMD-128 hash against known digests and the byte cipher over MDict key-block
 * information. The hash is compared as lower-case hex text. For decryptKeyBlockInfo the tests look
 * at which bytes stay and that the others change, while fastDecrypt is given its key and compared
 * byte for byte.
 */
#include "formats/mdict/ripemd128.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/mdict/mdict_decryption.h"

namespace tarnwick::mdict {
namespace {

std::string hex(const RIPEMD128::Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    // High nibble first and always two digits a byte, so 0x0F becomes "0f" and the text lines up
    // with the expected digests.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The authors' published test vectors.
TEST(RIPEMD128, PublishedVectors) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "cdf26213a150dc3ecb610f18f6b38b46"},
      {"a", "86be7afa339d0fc7cfc785e72f578d33"},
      {"abc", "c14a12199c66e4ba84636b0f69144c77"},
      {"message digest", "9e327b3d6e523062afc1132d7df9d1b8"},
      {"abcdefghijklmnopqrstuvwxyz", "fd2aa607f71dc8f510714922b371834e"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "a1aa0689d0fafa2ddc22e88b49133a06"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d1e959eb179c911faea4624c60c5c702"},
      {repeat("1234567890", 8), "3f45ef194732c2dbb2c4a2c769795fa3"},
      {std::string(1000000, 'a'), "4a7f5723f954eba1216c9d8f6320431f"},
  };
  for (const auto& c : cases) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(c.message.data());
    // The size travels with the pointer, so the empty message is hashed as zero bytes. Only 20
    // characters are printed on failure, which keeps the million-byte message out of the log.
    EXPECT_EQ(hex(RIPEMD128::hash({p, c.message.size()})), c.digest) << c.message.substr(0, 20);
  }
}

TEST(MDictDecryption, EnvelopePassesAndShortBlocksStay) {
  // Eight bytes are the envelope's type and checksum with no payload, so there is nothing to
  // decipher.
  const codec::Bytes shortBlock = {2, 0, 0, 0, 1, 2, 3, 4};
  EXPECT_EQ(MDictDecryption::decryptKeyBlockInfo(shortBlock), shortBlock);
  const codec::Bytes block = {2, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0x10, 0x20, 0x30};
  const codec::Bytes out = MDictDecryption::decryptKeyBlockInfo(block);
  ASSERT_EQ(out.size(), block.size());
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 8, out.begin()));
  EXPECT_NE(codec::Bytes(out.begin() + 8, out.end()), codec::Bytes(block.begin() + 8, block.end()));
}

TEST(MDictDecryption, ChainsOnTheEncipheredByte) {
  const codec::Bytes key = {0x01};
  // First byte: swap(0x12)=0x21 ^ 0x36 ^ 0 ^ 0x01 = 0x16; second: swap(0x34)=0x43 ^ 0x12 ^ 1 ^ 1 = 0x51.
  EXPECT_EQ(MDictDecryption::fastDecrypt(codec::Bytes{0x12, 0x34}, key), (codec::Bytes{0x16, 0x51}));
  // With an empty key the input comes back unchanged.
  EXPECT_EQ(MDictDecryption::fastDecrypt(codec::Bytes{0x12, 0x34}, codec::Bytes{}), (codec::Bytes{0x12, 0x34}));
}

}  // namespace
}  // namespace tarnwick::mdict
