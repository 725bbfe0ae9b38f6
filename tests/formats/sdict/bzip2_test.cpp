/*
 * Exercises decompressBzip2 around its output cap, which is inclusive: 100,004 bytes decode under
 * a cap of 100,004 and fail under 100,003.
 */
#include "formats/sdict/bzip2.h"

#include <gtest/gtest.h>

#include "sdict_writer.h"

namespace tarnwick::sdict {
namespace {

TEST(Bzip2, DecodesUnderTheCap) {
  const std::string text(100'000, 'a');
  const auto compressed = testing::sdictCompress(text + "tail", 2);
  const codec::ByteView view(compressed);
  const auto decoded = decompressBzip2(view, text.size() + 4);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text + "tail");
  EXPECT_FALSE(decompressBzip2(view, text.size() + 3));  // one byte over the cap
  EXPECT_FALSE(decompressBzip2(view.first(view.size() - 5), 1 << 20));  // cut short
  EXPECT_FALSE(decompressBzip2(codec::ByteView(), 1 << 20));
  // Starts like a real bzip2 stream, so the bytes after the "BZh9" header have to cause the
  // refusal.
  const std::uint8_t garbage[] = {'B', 'Z', 'h', '9', 1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(decompressBzip2(garbage, 1 << 20));
}

}  // namespace
}  // namespace tarnwick::sdict
