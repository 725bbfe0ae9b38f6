/*
 * Turns the URLs of an article page into resource paths, and builds or strips the base URLs they
 * hang on. split takes the raw URL apart and splitLoad removes the load segment; only then is the
 * remaining path percent-decoded and checked. In that order an escaped character cannot add a
 * query or a load, while dots and slashes that came from escapes are still seen by the path check.
 */
#include "article/resource_url.h"

#include <fmt/format.h>

#include <charconv>

#include "text/percent.h"
#include "article/ascii_case.h"

namespace tarnwick::article {
namespace {

// The host and path are views into the URL given to split, so that text must outlive them. The
// host is set, perhaps to an empty view, only when "//" follows the scheme.
struct Parts {
  std::string scheme;  // lower-cased
  std::optional<std::string_view> host;
  std::string_view path;
};

std::optional<Parts> split(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  Parts parts;
  for (char c : url.substr(0, colon)) parts.scheme.push_back(asciiLower(c));
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    parts.host = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  parts.path = rest;
  return parts;
}

// The load a raw path's first segment names ("/@7/…" or "/@7"), and the path after it.
std::optional<std::uint64_t> splitLoad(std::string_view& path) {
  if (!path.starts_with("/@")) return std::nullopt;
  const std::size_t end = std::min(path.find('/', 1), path.size());
  const std::string_view digits = path.substr(2, end - 2);
  if (digits.empty()) return std::nullopt;
  std::uint64_t load = 0;
  // from_chars stops at the first character that is no digit, so the end is compared as well:
  // "/@7a/" and "/@linen.png" name no load, nor does a number past 64 bits. In these cases the
  // caller's path is left as it was.
  const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), load);
  if (error != std::errc() || last != digits.data() + digits.size()) return std::nullopt;
  path.remove_prefix(end);
  return load;
}

bool isSafePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Whole segments are compared, so "/a..b" and "/..." pass, while "/a/.." is refused at its
    // last segment.
    if (segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::optional<ResourceRequest> resourceRequestFromURL(std::string_view url) {
  const auto parts = split(url);
  if (!parts) return std::nullopt;
  bool ours = false;
  for (std::string_view scheme : kArticleSchemes) ours = ours || parts->scheme == scheme;
  if (!ours) return std::nullopt;

  ResourceRequest request;
  std::string raw;
  if (parts->scheme == "zim" || (parts->scheme == "mdict" && parts->host == "entry")) {
    std::string_view path = parts->path;
    request.load = splitLoad(path);
    raw = path;
  } else if (parts->host && !parts->host->empty()) {
    raw = "/" + std::string(*parts->host) + std::string(parts->path);
  } else {
    raw = parts->path;
  }
  if (raw.empty()) raw = "/";

  auto decoded = text::percentDecode(raw);
  if (!decoded || !isSafePath(*decoded)) return std::nullopt;
  if (decoded->front() != '/') decoded->insert(decoded->begin(), '/');
  request.path = std::move(*decoded);
  return request;
}

bool isLinenTileRequest(const ResourceRequest& request) {
  return !request.load && request.path == "/@linen.png";
}

std::string articleBaseURL(std::uint64_t load, bool zim) {
  return zim ? fmt::format("zim://c/@{}/", load) : fmt::format("mdict://entry/@{}/", load);
}

std::string withoutLoadSegment(std::string_view url) {
  const auto parts = split(url);
  if (!parts || !(parts->scheme == "zim" || (parts->scheme == "mdict" && parts->host == "entry"))) return std::string(url);
  std::string_view path = parts->path;
  const std::size_t pathAt = static_cast<std::size_t>(parts->path.data() - url.data());
  if (!splitLoad(path)) return std::string(url);
  std::string out(url.substr(0, pathAt));
  out += path.empty() ? std::string_view("/") : path;
  out += url.substr(pathAt + parts->path.size());
  return out;
}

}  // namespace tarnwick::article
