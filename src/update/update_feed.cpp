/*
 * Reads the signed feed into items and chooses the release to offer. The outer document serves
 * only to carry the payload and its signature; the items are parsed from the very bytes that were
 * verified. A broken envelope or items document throws, while a single unreadable item is just
 * skipped. selectUpdate then weighs the items against the SystemFacts, with failedRequirement
 * deciding whether one fits and, if not, why.
 */
#include "update/update_feed.h"

#include <sys/utsname.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "update/signature.h"
#include "update/version_order.h"

namespace tarnwick::update {
namespace {

using Json = nlohmann::json;

// A value of another type counts as missing: "version": 3 written as a number gives nothing, and
// readItem then drops the item.
std::optional<std::string> text(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Integers are tested before numbers in general, because is_number is also true for them: 3 is
// stored as an integer, 3.5 as a double. Null, arrays and objects give nothing, and the caller
// leaves that property out.
std::optional<settings::Value> scalar(const Json& value) {
  if (value.is_string()) return settings::Value(value.get<std::string>());
  if (value.is_boolean()) return settings::Value(value.get<bool>());
  if (value.is_number_integer()) return settings::Value(value.get<std::int64_t>());
  if (value.is_number()) return settings::Value(value.get<double>());
  return std::nullopt;
}

// Only a missing or empty version, or JSON that is not an object, discards the item. Other fields
// that do not read keep their defaults.
std::optional<FeedItem> readItem(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  FeedItem item;
  const auto version = text(json, "version");
  if (!version || version->empty()) return std::nullopt;
  item.version = *version;
  item.displayVersion = text(json, "displayVersion").value_or(item.version);
  if (const auto properties = json.find("properties"); properties != json.end() && properties->is_object()) {
    for (const auto& [key, value] : properties->items()) {
      if (auto v = scalar(value)) item.properties.emplace(key, std::move(*v));
    }
  }
  // Only a real Boolean counts; the text "true" leaves the item an ordinary release.
  if (const auto info = json.find("informationOnly"); info != json.end())
    item.informationOnly = info->is_boolean() && info->get<bool>();
  if (const auto archive = json.find("archive"); archive != json.end() && archive->is_object()) {
    const auto url = text(*archive, "url");
    const auto signature = text(*archive, "signature");
    const auto length = archive->find("length");
    const auto signatureBytes = signature ? decodeBase64Strict(*signature) : std::nullopt;
    // The archive is taken whole or not at all, while the item itself stays in the list.
    // is_number_unsigned is tested before the value is read, which rules out -5 and 1.5; the
    // accepted lengths run from 1 to 536870912 bytes.
    if (url && signatureBytes && signatureBytes->size() == kEd25519SignatureBytes &&
        length != archive->end() && length->is_number_unsigned() && length->get<std::uint64_t>() > 0 &&
        length->get<std::uint64_t>() <= kMaxArchiveBytes) {
      item.archive = FeedArchive{*url, length->get<std::uint64_t>(), *signatureBytes};
    }
  }
  item.minimumSystemVersion = text(json, "minimumSystemVersion");
  item.maximumSystemVersion = text(json, "maximumSystemVersion");
  item.minimumAutoupdateVersion = text(json, "minimumAutoupdateVersion");
  if (const auto machines = json.find("architectures"); machines != json.end() && machines->is_array()) {
    for (const auto& machine : *machines) {
      if (machine.is_string()) item.architectures.push_back(machine.get<std::string>());
    }
  }
  return item;
}

// A file that cannot be opened gives an empty text.
std::string readFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

UpdateError::UpdateError(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}

std::vector<FeedItem> readSignedFeed(std::string_view document, std::span<const std::uint8_t> publicKey) {
  if (document.size() > kMaxFeedBytes)
    throw UpdateError(UpdateError::Kind::feedUnreadable, "the feed is too large");
  // The last argument turns off the library's exceptions, so malformed JSON comes back as a
  // discarded value and is reported as an UpdateError like the other failures.
  const Json envelope = Json::parse(document.begin(), document.end(), nullptr, false);
  if (envelope.is_discarded() || !envelope.is_object()) {
    throw UpdateError(UpdateError::Kind::feedUnreadable, "the feed is not a feed document");
  }
  const auto payloadText = text(envelope, "feed");
  const auto payload = payloadText ? decodeBase64Strict(*payloadText) : std::nullopt;
  if (!payload) throw UpdateError(UpdateError::Kind::feedUnreadable, "the feed holds no items document");
  const auto signatureText = text(envelope, "signature");
  const auto signature = signatureText ? decodeBase64Strict(*signatureText) : std::nullopt;
  // The signature is checked over the decoded payload bytes, so spacing or extra keys in the
  // envelope have no effect on it. This has to come before the payload is parsed.
  if (!signature || !verifyEd25519(publicKey, *payload, *signature)) {
    throw UpdateError(UpdateError::Kind::feedSignature, "the feed's signature does not verify");
  }
  const Json items = Json::parse(payload->begin(), payload->end(), nullptr, false);
  // The order of these tests matters: indexing a const JSON object with a key it lacks is
  // undefined, so contains comes before items["items"].
  if (items.is_discarded() || !items.is_object() || !items.contains("items") || !items["items"].is_array()) {
    throw UpdateError(UpdateError::Kind::feedUnreadable, "the signed items document does not read");
  }
  std::vector<FeedItem> out;
  for (const auto& json : items["items"]) {
    if (auto item = readItem(json)) out.push_back(std::move(*item));
  }
  return out;
}

SystemFacts SystemFacts::current(std::string runningVersion) {
  SystemFacts facts;
  const std::string debian = readFirstLine("/etc/debian_version");
  // "12.5" becomes "12". A text without a dot, such as "trixie/sid", is kept whole because find
  // then returns npos.
  facts.systemVersion = debian.substr(0, debian.find('.'));
  utsname name{};
  // If uname fails, the architecture stays empty and matches no machine name an item lists.
  if (::uname(&name) == 0) facts.architecture = name.machine;
  facts.runningVersion = std::move(runningVersion);
  return facts;
}

// Gives the first requirement that fails, in the order of the tests, so an item that is wrong for
// both system and machine reports the system. The bounds are inclusive: system "12" passes a
// minimum and a maximum of "12", while "13" against a maximum of "12" gives systemTooNew.
std::optional<NoUpdateReason> failedRequirement(const FeedItem& item, const SystemFacts& system) {
  if (item.minimumSystemVersion && compareVersions(system.systemVersion, *item.minimumSystemVersion) < 0) {
    return NoUpdateReason::systemTooOld;
  }
  if (item.maximumSystemVersion && compareVersions(system.systemVersion, *item.maximumSystemVersion) > 0) {
    return NoUpdateReason::systemTooNew;
  }
  if (!item.architectures.empty() && std::find(item.architectures.begin(), item.architectures.end(),
                                               system.architecture) == item.architectures.end()) {
    return NoUpdateReason::hardwareUnsupported;
  }
  if (item.minimumAutoupdateVersion &&
      compareVersions(system.runningVersion, *item.minimumAutoupdateVersion) < 0) {
    return NoUpdateReason::cannotUpdateFromVersion;
  }
  return std::nullopt;
}

// One pass tracks two candidates: the newest item of all, and the newest that is both newer than
// the running version and fits. Running "3" on system "12", with "4" fitting and "5" needing
// system "13", the answer is "4"; without "4" it is systemTooOld, taken from "5". Items of equal
// version leave the earlier one in place.
Selection selectUpdate(const std::vector<FeedItem>& items, const SystemFacts& system) {
  // The newest release newer than the running one that runs here; when none does, the reason the
  // newest of them does not.
  const FeedItem* newest = nullptr;
  const FeedItem* installable = nullptr;
  for (const FeedItem& item : items) {
    if (!newest || compareVersions(item.version, newest->version) > 0) newest = &item;
    if (compareVersions(item.version, system.runningVersion) > 0 && !failedRequirement(item, system) &&
        (!installable || compareVersions(item.version, installable->version) > 0)) {
      installable = &item;
    }
  }
  // The pointers refer into `items`; the result holds a copy, so it may outlive the list.
  if (installable) return {*installable, NoUpdateReason::unknown};
  if (!newest) return {std::nullopt, NoUpdateReason::unknown};
  const int order = compareVersions(newest->version, system.runningVersion);
  if (order == 0) return {std::nullopt, NoUpdateReason::onLatestVersion};
  if (order < 0) return {std::nullopt, NoUpdateReason::onNewerThanLatestVersion};
  // Here the newest item is newer than the running version yet was not installable, so it must
  // fail a requirement; the fallback only satisfies the type.
  return {std::nullopt, failedRequirement(*newest, system).value_or(NoUpdateReason::unknown)};
}

}  // namespace tarnwick::update
