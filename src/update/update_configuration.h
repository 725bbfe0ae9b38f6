// The update configuration of a build: the feed address and the Ed25519 key that signs the feed
// and every archive, compiled in (update_config.h from CMake; both empty in the Debian build),
// and the one decision whether this build may update itself at all.
//
// acceptsConfiguration(settings, identity), in this order:
//  1. a development build is refused;
//  2. the feed address must parse as an absolute address ("scheme://host…");
//  3. it must carry neither a user name nor a password;
//  4. the key must be strict Base64 (no whitespace or line breaks) of exactly 32 bytes;
//  5. the scheme must be exactly "https" with a host: the release identifier accepts any such
//     host, the updater QA identifier only the exact host "127.0.0.1" (a loopback feed served with
//     a test authority); every other identifier, and a missing one, is refused.
// There is no unencrypted feed: the program's one network client speaks only https.
// Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/build_identity.h"

namespace tarnwick::update {

inline constexpr std::string_view kUpdaterQualityAssuranceID = "com.vantor.TarnwickUpdaterQA";

struct UpdateSettings {
  std::optional<std::string> feedURL;
  std::optional<std::string> publicKey;  // Base64 of 32 bytes

  // As compiled in (an empty cache variable counts as none).
  static UpdateSettings compiled();
};

// The parts of an address the rules look at.
struct FeedAddress {
  std::string scheme;  // as written
  std::string userInfo;
  std::string host;  // lower case
};
std::optional<FeedAddress> parseFeedAddress(std::string_view text);

bool acceptsConfiguration(const UpdateSettings& settings, const shell::BuildIdentity& identity);

}  // namespace tarnwick::update
