// The licence notices the WordNet download stores beside the file are the ones the program ships:
// "LICENSE.md" and "WNDB_License.txt" are the files published with Open English WordNet 2025, byte
// for byte (the notice's lines carry their own numbers and two trailing spaces, as published).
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

TEST(WordNetNotices, EachNoticeIsThePublishedFileByteForByte) {
  struct Notice {
    const char* name;
    std::size_t size;
    const char* sha256;
  };
  for (const Notice& notice : {
           Notice{"LICENSE.md", 19'863u, "672cc8b5663e8dc74c4b07a9dcf477193853575b119908fd3dc0aeeb60a9dbbb"},
           Notice{"WNDB_License.txt", 1'740u, "df30ec18fbabcdaf031b79ea026d3e6b959010cffe6dd7be9ac137822175b904"},
       }) {
    SCOPED_TRACE(notice.name);
    const auto shipped = shippedWordNetNotice(notice.name);
    ASSERT_TRUE(shipped.has_value());
    EXPECT_EQ(shipped->size(), notice.size);
    EXPECT_EQ(sha256(*shipped), notice.sha256);
  }
  EXPECT_FALSE(shippedWordNetNotice("other.txt").has_value());
}

}  // namespace
}  // namespace tarnwick::app
