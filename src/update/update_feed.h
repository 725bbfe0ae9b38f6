// The update feed: a signed JSON document naming the releases, read only when its Ed25519
// signature verifies under the build's key.
//
// The document served at the feed address (at most 1 MiB):
//   {"feed": "<Base64 of the items document>", "signature": "<Base64 Ed25519 signature of those bytes>"}
// The items document (UTF-8 JSON):
//   {"items": [{
//      "version": "3",                       the bundle version (ordered by version_order.h)
//      "displayVersion": "0.0.3",            shown to the user (optional; the version otherwise)
//      "properties": {"tarnwickFreeRelease": "true"},   texts, numbers or Booleans
//      "informationOnly": false,             (optional) an announcement without an archive
//      "archive": {"url": "https://…/tarnwick-3.zip", "length": 123456,
//                  "signature": "<Base64 Ed25519 signature of the archive's bytes>"},
//      "minimumSystemVersion": "12", "maximumSystemVersion": "13",  Debian major versions (optional)
//      "minimumAutoupdateVersion": "2",      the oldest bundle version that may update to it (optional)
//      "architectures": ["x86_64"]           the machines it runs on (optional: any)
//   }, …]}
// An item without "archive" has no download file. The archive's signature is required: an item
// whose archive has no signature is read as one without a download file, so it can never be
// offered, confirmed or installed.
//
// Reading throws UpdateError (feedUnreadable, feedSignature); items that do not read are left out
// one by one. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_value.h"

namespace tarnwick::update {

inline constexpr std::uint64_t kMaxFeedBytes = 1u << 20;
inline constexpr std::uint64_t kMaxArchiveBytes = 512ull << 20;

class UpdateError : public std::runtime_error {
 public:
  enum class Kind {
    feedUnreadable,      // not the feed document, or not reachable
    feedSignature,       // the feed's signature is missing or does not verify
    archiveUnavailable,  // the archive could not be downloaded, or its length differs
    archiveSignature,    // the archive's signature does not verify
    notInstallable,      // this installation cannot be replaced by the user (root, not user-owned, packaged)
    installFailed,       // the archive could not be unpacked or put in place
  };
  UpdateError(Kind kind, const std::string& detail);
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

struct FeedArchive {
  std::string url;
  std::uint64_t length = 0;
  std::vector<std::uint8_t> signature;  // 64 bytes
};

struct FeedItem {
  std::string version;
  std::string displayVersion;
  std::map<std::string, settings::Value> properties;
  bool informationOnly = false;
  std::optional<FeedArchive> archive;
  std::optional<std::string> minimumSystemVersion;
  std::optional<std::string> maximumSystemVersion;
  std::optional<std::string> minimumAutoupdateVersion;
  std::vector<std::string> architectures;
};

// Verifies the envelope's signature under `publicKey` (32 bytes) and reads the items.
std::vector<FeedItem> readSignedFeed(std::string_view document, std::span<const std::uint8_t> publicKey);

// The machine the check runs on, for the items' requirements.
struct SystemFacts {
  std::string systemVersion;   // the Debian major version ("12")
  std::string architecture;    // "x86_64", "aarch64" …
  std::string runningVersion;  // the running bundle version

  // The running machine (/etc/debian_version, uname) with the given bundle version.
  static SystemFacts current(std::string runningVersion);
};

// Why a check found no update; numbers 1…5 retire a beta update obligation when the user started
// the check (updater.h).
enum class NoUpdateReason {
  unknown = 0,
  onLatestVersion = 1,           // the newest release is the running one
  onNewerThanLatestVersion = 2,  // the running version is newer than every release
  systemTooOld = 3,              // the newest release needs a newer system
  systemTooNew = 4,              // the newest release does not run on a system this new
  hardwareUnsupported = 5,       // the newest release is not built for this machine
  cannotUpdateFromVersion = 6,   // the newest release cannot be installed over the running version
};

// The newest item newer than the running version, when it passes the item checks; otherwise why
// there is none.
struct Selection {
  std::optional<FeedItem> item;
  NoUpdateReason reason = NoUpdateReason::unknown;
};
Selection selectUpdate(const std::vector<FeedItem>& items, const SystemFacts& system);

// Whether the item runs on this machine and may be installed over the running version: the
// framework's own checks of the minimum and maximum system version, the minimum version it may
// update from, and the architecture. Nothing when it passes; otherwise the reason.
std::optional<NoUpdateReason> failedRequirement(const FeedItem& item, const SystemFacts& system);

}  // namespace tarnwick::update
