/*
 * Checks that random ids carry the right marker bits, print in lower case, survive a round trip
 * through text and do not repeat within 100 draws, and that parsing takes either letter case but
 * rejects a wrong length, separator or character.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "runtime/uuid.h"

namespace tarnwick::runtime {
namespace {

TEST(Uuid, RandomIsVersion4InLowerCase) {
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 100; ++i) {
    Uuid uuid = Uuid::random();
    // The version is the high half of byte 6 and the variant the top two bits of byte 8: 0x42 >> 4
    // gives 4, 0xa4 >> 6 gives 2.
    EXPECT_EQ(uuid.bytes()[6] >> 4, 4) << "version";
    EXPECT_EQ(uuid.bytes()[8] >> 6, 2) << "RFC 4122 variant";
    std::string text = uuid.toString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos) << text;
    EXPECT_EQ(Uuid::parse(text), uuid);
    EXPECT_TRUE(seen.insert(uuid).second);
  }
}

TEST(Uuid, ParseAcceptsOnlyTheCanonicalShape) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The last entry passes its length because the constructor would otherwise stop at the embedded
  // null; with 36 characters it can fail only on their content.
  const Case cases[] = {
      {"123e4567-e89b-42d3-a456-426614174000", true},
      {"123E4567-E89B-42D3-A456-426614174000", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"", false},
      {"123e4567e89b42d3a456426614174000", false},
      {"123e4567-e89b-42d3-a456-42661417400", false},
      {"123e4567-e89b-42d3-a456-4266141740000", false},
      {"123e4567-e89b-42d3-a456_426614174000", false},
      {"g23e4567-e89b-42d3-a456-426614174000", false},
      {"{123e4567-e89b-42d3-a456-426614174000}", false},
      {std::string("123e4567-e89b-42d3-a456-4266141740\0" "0", 36), false},
  };
  for (const auto& c : cases) {
    auto parsed = Uuid::parse(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    if (parsed) {
      std::string lower = c.text;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(parsed->toString(), lower);
    }
  }
  EXPECT_TRUE(Uuid::parse("00000000-0000-0000-0000-000000000000")->isNil());
}

}  // namespace
}  // namespace tarnwick::runtime
