// The licence notices the WordNet download stores beside the file are the ones the program ships:
// "LICENSE.md" is the licence file published with Open English WordNet 2025, byte for byte.
#include <gtest/gtest.h>

#include "app/setup_host.h"
#include "indexes/sha256.h"

namespace tarnwick::app {
namespace {

std::string sha256(const std::string& bytes) {
  library::Sha256 hash;
  hash.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return library::Sha256::hex(hash.finish());
}

TEST(WordNetNotices, LicenseIsThePublishedFileByteForByte) {
  const auto license = shippedWordNetNotice("LICENSE.md");
  ASSERT_TRUE(license.has_value());
  EXPECT_EQ(license->size(), 19'863u);
  EXPECT_EQ(sha256(*license), "672cc8b5663e8dc74c4b07a9dcf477193853575b119908fd3dc0aeeb60a9dbbb");
  const auto princeton = shippedWordNetNotice("WNDB_License.txt");
  ASSERT_TRUE(princeton.has_value());
  EXPECT_NE(princeton->find("Princeton"), std::string::npos);
  EXPECT_FALSE(shippedWordNetNotice("other.txt").has_value());
}

}  // namespace
}  // namespace tarnwick::app
