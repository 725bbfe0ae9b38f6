/*
 * Turns the two compiled-in texts into optional settings, splits the feed address into the parts
 * the rules need, and weighs both against the build's identity to give one yes or no.
 * parseFeedAddress only splits: an unwanted scheme or an empty host still parses, and
 * acceptsConfiguration is what refuses them. Nothing here keeps state or opens a connection.
 */
#include "update/update_configuration.h"

#include <algorithm>

#include "update/signature.h"
#include "update/update_config.h"

namespace tarnwick::update {

UpdateSettings UpdateSettings::compiled() {
  const auto nonEmpty = [](const char* text) -> std::optional<std::string> {
    if (!text || !*text) return std::nullopt;
    return std::string(text);
  };
  return {nonEmpty(config::kFeedURL), nonEmpty(config::kPublicKey)};
}

std::optional<FeedAddress> parseFeedAddress(std::string_view text) {
  const auto separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  FeedAddress address;
  address.scheme = std::string(text.substr(0, separator));
  const bool schemeOk = std::all_of(address.scheme.begin(), address.scheme.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
  if (!schemeOk) return std::nullopt;
  std::string_view rest = text.substr(separator + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    address.userInfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  // An IPv6 literal holds colons of its own, so it is kept up to its ']': "[::1]:8443" gives
  // "[::1]". The port rule below would cut a bare "[::1]" down to "[:".
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  address.host = std::string(host);
  std::transform(address.host.begin(), address.host.end(), address.host.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return address;
}

bool acceptsConfiguration(const UpdateSettings& settings, const shell::BuildIdentity& identity) {
  if (identity.isDevelopment()) return false;
  if (!settings.feedURL) return false;
  const auto feed = parseFeedAddress(*settings.feedURL);
  if (!feed) return false;
  if (!feed->userInfo.empty()) return false;
  if (!settings.publicKey) return false;
  const auto key = decodeBase64Strict(*settings.publicKey);
  if (!key || key->size() != kEd25519KeyBytes) return false;
  // The scheme is compared as written, so "HTTPS" is refused.
  if (feed->scheme != "https" || feed->host.empty() || !identity.bundleID) return false;
  if (*identity.bundleID == shell::BuildIdentity::kReleaseID) return true;
  return *identity.bundleID == kUpdaterQualityAssuranceID && feed->host == "127.0.0.1";
}

}  // namespace tarnwick::update
