/*
 * Turns a DSN or a receiver address into the endpoint and key a crash report is posted to, and
 * builds that POST. Both kinds of address go through split(), which only cuts the text into parts;
 * the callers then compare the parts with the one form they accept, so an unexpected part gives no
 * destination instead of a partly used one. bundled() passes its DSN on to configured(), which
 * turns to validated() only when no DSN is given. request() later joins the stored endpoint and
 * key with the envelope of the crash.
 */
#include "crash/crash_destination.h"

#include <algorithm>
#include <cctype>


namespace tarnwick::crash {
namespace {

// The cast to unsigned char is needed because std::isxdigit is undefined for negative values,
// which a plain char above 0x7F can give. Empty text yields true.
bool allOf(std::string_view text, int (*predicate)(int)) {
  return std::all_of(text.begin(), text.end(), [predicate](char c) { return predicate(static_cast<unsigned char>(c)) != 0; });
}
// Empty text is refused here but not in isHex(), whose caller has already fixed the length at 32.
bool isDigits(std::string_view text) { return !text.empty() && allOf(text, [](int c) { return c >= '0' && c <= '9' ? 1 : 0; }); }
bool isHex(std::string_view text) { return allOf(text, [](int c) { return std::isxdigit(c); }); }

// The parts of an absolute URL, split without decoding anything.
struct UrlParts {
  std::string scheme;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::string host;
  std::optional<std::string> port;
  std::string path;
  bool hasQuery = false;
  bool hasFragment = false;
};

std::optional<UrlParts> split(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = std::string(url.substr(0, schemeEnd));
  std::string_view rest = url.substr(schemeEnd + 3);
  // The fragment is cut off before the query because a '?' after '#' belongs to the fragment. Both
  // go before the authority is looked for, so a '/' or '@' inside them cannot move its borders.
  if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) {
    parts.hasFragment = true;
    rest = rest.substr(0, fragment);
  }
  if (const auto query = rest.find('?'); query != std::string_view::npos) {
    parts.hasQuery = true;
    rest = rest.substr(0, query);
  }
  const auto pathStart = rest.find('/');
  std::string_view authority = rest.substr(0, pathStart);
  parts.path = pathStart == std::string_view::npos ? "" : std::string(rest.substr(pathStart));
  // The last '@' ends the user part, so the host is what follows it even when the user or password
  // holds another '@'.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const auto colon = userInfo.find(':');
    parts.user = std::string(userInfo.substr(0, colon));
    if (colon != std::string_view::npos) parts.password = std::string(userInfo.substr(colon + 1));
  }
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    parts.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  parts.host = std::string(authority);
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

// o<digits>.ingest[.us|.de].sentry.io
bool isIngestHost(std::string_view host) {
  constexpr std::string_view domain = ".sentry.io";
  // The suffix starts with a dot, so "xsentry.io" does not match. The size test comes first
  // because the subtraction would wrap for a shorter host.
  if (host.size() <= domain.size() || host.substr(host.size() - domain.size()) != domain) return false;
  std::string_view labels = host.substr(0, host.size() - domain.size());
  const auto dot = labels.find('.');
  if (dot == std::string_view::npos) return false;
  // "o12.ingest.us" is cut at its first dot into "o12" and "ingest.us". The tail is compared
  // whole, which leaves no room for extra labels.
  const std::string_view organisation = labels.substr(0, dot);
  if (organisation.size() < 2 || organisation[0] != 'o' || !isDigits(organisation.substr(1))) return false;
  const std::string_view tail = labels.substr(dot + 1);
  return tail == "ingest" || tail == "ingest.us" || tail == "ingest.de";
}

}  // namespace

std::optional<HostCrashDestination> HostCrashDestination::bundled(bool isDevelopment, std::string_view dsn) {
  if (isDevelopment || dsn.empty()) return std::nullopt;
  return configured(std::nullopt, std::string(dsn));
}

std::optional<HostCrashDestination> HostCrashDestination::configured(const std::optional<std::string>& receiver,
                                                                     const std::optional<std::string>& dsn) {
  if (!dsn) {
    auto endpoint = validated(receiver);
    if (!endpoint) return std::nullopt;
    return HostCrashDestination{std::move(*endpoint), std::nullopt};
  }
  const auto parts = split(*dsn);
  // The order counts: `parts` and the user are tested for presence before they are read, and the
  // path's length before its first character. A trailing slash as in "/34/" fails the digit test.
  if (!parts || parts->scheme != "https" || !parts->user || parts->user->size() != 32 || !isHex(*parts->user) ||
      parts->password || !isIngestHost(parts->host) || parts->port || parts->hasQuery || parts->hasFragment ||
      parts->path.size() < 2 || parts->path[0] != '/' || !isDigits(std::string_view(parts->path).substr(1))) {
    return std::nullopt;
  }
  return HostCrashDestination{"https://" + parts->host + "/api/" + parts->path.substr(1) + "/envelope/", parts->user};
}

std::optional<std::string> HostCrashDestination::validated(const std::optional<std::string>& receiver) {
  if (!receiver) return std::nullopt;
  const auto parts = split(*receiver);
  // The limit of five digits keeps std::stoi below from overflowing: the largest text, "99999",
  // still converts and is then refused by the range test.
  if (!parts || parts->scheme != "http" || parts->host != "127.0.0.1" || parts->user || parts->password ||
      parts->hasQuery || parts->hasFragment || parts->path != "/api/1/envelope/" || !parts->port ||
      !isDigits(*parts->port) || parts->port->size() > 5) {
    return std::nullopt;
  }
  const int port = std::stoi(*parts->port);
  if (port < 1 || port > 65535) return std::nullopt;
  return *receiver;
}

std::string HostCrashDestination::host() const {
  const auto parts = split(endpoint);
  return parts ? parts->host : std::string();
}

HostCrashRequest HostCrashDestination::request(const HostPendingCrash& crash) const {
  HostCrashRequest request;
  request.url = endpoint;
  request.method = "POST";
  request.body = crash.envelope();
  request.headers.emplace_back("Content-Type", std::string(kEnvelopeMediaType));
  request.headers.emplace_back("User-Agent", std::string(kCrashUserAgent));
  // configured() sets no key for the loopback receiver, so its request goes out without this
  // header.
  if (publicKey) {
    request.headers.emplace_back("X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=" + std::string(kCrashUserAgent) +
                                                      ", sentry_key=" + *publicKey);
  }
  return request;
}

}  // namespace tarnwick::crash
