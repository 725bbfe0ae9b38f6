// Whether a build may update itself, strict Base64 and Ed25519, and the feed's reading.
#include "update/update_configuration.h"

#include <gtest/gtest.h>

#include <random>

#include "update/signature.h"
#include "update/update_feed.h"
#include "update_test_feed.h"

namespace tarnwick::update {
namespace {

shell::BuildIdentity identity(std::optional<std::string> id,
                              std::optional<std::string> variant = std::nullopt) {
  shell::BuildIdentity built;
  built.bundleID = std::move(id);
  built.variant = std::move(variant);
  built.version = "0.0.1";
  built.buildNumber = "2";
  return built;
}

TEST(UpdateConfigurationTest, AcceptsOnlyTheReleaseFeedOrTheQaLoopbackFeed) {
  const std::string key = testing::SigningKey().publicKeyBase64();
  const std::string release(shell::BuildIdentity::kReleaseID);
  const std::string qa(kUpdaterQualityAssuranceID);
  const std::string key31 = encodeBase64(std::vector<std::uint8_t>(31, 7));
  const std::string key33 = encodeBase64(std::vector<std::uint8_t>(33, 7));
  struct Case {
    const char* what;
    std::optional<std::string> feed, key, id, variant;
    bool accepted;
  };
  const Case cases[] = {
      {"release https feed", "https://updates.example.org/feed.json", key, release, {}, true},
      {"release, https in capitals", "HTTPS://updates.example.org/feed.json", key, release, {}, false},
      {"the Debian build: no feed, no key", {}, {}, release, {}, false},
      {"no key", "https://updates.example.org/feed.json", {}, release, {}, false},
      {"no feed", {}, key, release, {}, false},
      {"development build",
       "https://updates.example.org/feed.json",
       key,
       std::string(shell::BuildIdentity::kDevelopmentID),
       {},
       false},
      {"development variant", "https://updates.example.org/feed.json", key, release, "development", false},
      {"QA with a remote https feed", "https://updates.example.org/feed.json", key, qa, {}, false},
      {"QA with the loopback https feed", "https://127.0.0.1:8443/feed", key, qa, {}, true},
      {"QA with localhost", "https://localhost:8443/feed", key, qa, {}, false},
      {"QA with an unencrypted loopback feed", "http://127.0.0.1:8080/feed", key, qa, {}, false},
      {"release with an unencrypted loopback feed", "http://127.0.0.1:8080/feed", key, release, {}, false},
      {"https without a host", "https:///feed", key, release, {}, false},
      {"user and password", "https://me:secret@updates.example.org/feed", key, release, {}, false},
      {"not an address", "updates.example.org/feed", key, release, {}, false},
      {"a key of 31 bytes", "https://updates.example.org/feed", key31, release, {}, false},
      {"a key of 33 bytes", "https://updates.example.org/feed", key33, release, {}, false},
      {"a key with a line break",
       "https://updates.example.org/feed",
       key.substr(0, 20) + "\n" + key.substr(20),
       release,
       {},
       false},
      {"another identifier",
       "https://updates.example.org/feed",
       key,
       std::string("com.example.Other"),
       {},
       false},
      {"no identifier", "https://updates.example.org/feed", key, std::nullopt, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(acceptsConfiguration({c.feed, c.key}, identity(c.id, c.variant)), c.accepted) << c.what;
  }
  // This build as configured (no feed, no key): it never updates itself.
  EXPECT_FALSE(acceptsConfiguration(UpdateSettings::compiled(), identity(release)));
}

TEST(SignatureTest, StrictBase64AndEd25519) {
  EXPECT_EQ(decodeBase64Strict("aGVsbG8="), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(decodeBase64Strict(""), std::vector<std::uint8_t>{});
  for (const char* refused :
       {"aGVsbG8", "aGVs bG8=", "aGVsbG8=\n", "aGVsbG9=", "aG=sbG8=", "a===", "aGVs*G8="}) {
    EXPECT_FALSE(decodeBase64Strict(refused)) << refused;
  }
  const testing::SigningKey key;
  const auto publicKey = *decodeBase64Strict(key.publicKeyBase64());
  const std::string message = "release 3";
  auto signature = key.sign(message);
  const auto bytes = [](std::string_view s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  EXPECT_TRUE(verifyEd25519(publicKey, bytes(message), signature));
  EXPECT_FALSE(verifyEd25519(publicKey, bytes("release 4"), signature));
  EXPECT_FALSE(
      verifyEd25519(*decodeBase64Strict(testing::SigningKey().publicKeyBase64()), bytes(message), signature));
  signature[5] ^= 1;
  EXPECT_FALSE(verifyEd25519(publicKey, bytes(message), signature));
  EXPECT_FALSE(verifyEd25519(publicKey, bytes(message), std::span(signature).first(63)));
}

// Random bytes round-trip through Base64, and random text decodes only when it is the one
// canonical encoding of what it decodes to.
TEST(SignatureTest, RandomBase64IsCanonicalOrRefused) {
  std::mt19937 random(41);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \n-_";
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> bytes(random() % 40);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(decodeBase64Strict(encodeBase64(bytes)), bytes);
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    if (const auto decoded = decodeBase64Strict(text)) {
      EXPECT_EQ(encodeBase64(*decoded), text) << text;
    }
  }
}

TEST(UpdateFeedTest, ReadsOnlyASignedFeedAndChoosesWhatRunsHere) {
  const testing::SigningKey key;
  const auto publicKey = *decodeBase64Strict(key.publicKeyBase64());
  testing::TestRelease three{.version = "3",
                             .archiveURL = "https://x/3.zip",
                             .archiveLength = 10,
                             .archiveSignature = key.signBase64("x")};
  testing::TestRelease four = three;
  four.version = "4";
  four.architectures = {"sparc64"};
  const std::string items = testing::itemsJson({three, four});

  const auto read = readSignedFeed(testing::signedFeed(items, &key), publicKey);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].displayVersion, "0.0.3");
  ASSERT_TRUE(read[0].archive);
  EXPECT_EQ(read[0].archive->length, 10u);

  const auto kindOf = [&](const std::string& document) {
    try {
      readSignedFeed(document, publicKey);
    } catch (const UpdateError& error) {
      return std::optional(error.kind());
    }
    return std::optional<UpdateError::Kind>();
  };
  const testing::SigningKey other;
  EXPECT_EQ(kindOf(testing::signedFeed(items, nullptr)), UpdateError::Kind::feedSignature);
  EXPECT_EQ(kindOf(testing::signedFeed(items, &other)), UpdateError::Kind::feedSignature);
  EXPECT_EQ(kindOf("<rss/>"), UpdateError::Kind::feedUnreadable);
  EXPECT_EQ(kindOf(R"({"feed":"!!","signature":""})"), UpdateError::Kind::feedUnreadable);

  // An archive without a signature is no download at all.
  testing::TestRelease unsigned3 = three;
  unsigned3.archiveSignature.clear();
  EXPECT_FALSE(
      readSignedFeed(testing::signedFeed(testing::itemsJson({unsigned3}), &key), publicKey)[0].archive);

  SystemFacts here{"12", "x86_64", "2"};
  Selection chosen = selectUpdate(read, here);  // 4 does not run here: 3 is offered
  ASSERT_TRUE(chosen.item);
  EXPECT_EQ(chosen.item->version, "3");
  EXPECT_EQ(selectUpdate({read[1]}, here).reason, NoUpdateReason::hardwareUnsupported);
  here.runningVersion = "3";
  EXPECT_EQ(selectUpdate({read[0]}, here).reason, NoUpdateReason::onLatestVersion);
  here.runningVersion = "5";
  EXPECT_EQ(selectUpdate({read[0]}, here).reason, NoUpdateReason::onNewerThanLatestVersion);
  FeedItem needsNewer = read[0];
  needsNewer.minimumSystemVersion = "13";
  EXPECT_EQ(failedRequirement(needsNewer, {"12", "x86_64", "2"}), NoUpdateReason::systemTooOld);
  needsNewer.minimumSystemVersion.reset();
  needsNewer.maximumSystemVersion = "11";
  EXPECT_EQ(failedRequirement(needsNewer, {"12", "x86_64", "2"}), NoUpdateReason::systemTooNew);
}

TEST(UpdateFeedTest, MalformedItemsAreLeftOutOneByOne) {
  const testing::SigningKey key;
  const auto publicKey = *decodeBase64Strict(key.publicKeyBase64());
  const std::string items =
      R"({"items":[1,{"version":""},{"version":3},{"version":"3","archive":{"url":"https://x","length":-1,"signature":"x"}},)"
      R"({"version":"4","archive":{"url":"https://x","length":99999999999,"signature":")" +
      key.signBase64("x") + R"("}}]})";
  const auto read = readSignedFeed(testing::signedFeed(items, &key), publicKey);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_FALSE(read[0].archive);  // a negative length
  EXPECT_FALSE(read[1].archive);  // over the archive cap
}

}  // namespace
}  // namespace tarnwick::update
