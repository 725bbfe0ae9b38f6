#include "article/resource_url.h"

#include <fmt/format.h>

#include <charconv>

#include "text/percent.h"

namespace tarnwick::article {
namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

// "entry" → 0 loads named; "entry-N" → N. Nothing when `host` is not `base` or `base`-N.
std::optional<std::optional<std::uint64_t>> loadOfHost(std::string_view host, std::string_view base) {
  if (host == base) return std::optional<std::uint64_t>();
  if (!host.starts_with(base) || host.size() < base.size() + 2 || host[base.size()] != '-') return std::nullopt;
  const std::string_view digits = host.substr(base.size() + 1);
  std::uint64_t load = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), load);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::optional<std::uint64_t>(load);
}

bool isSafePath(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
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
  if (parts->scheme == "zim") {
    if (parts->host) {
      if (const auto load = loadOfHost(*parts->host, "c")) request.load = *load;
    }
    raw = parts->path;
  } else if (parts->scheme == "mdict" && parts->host && loadOfHost(*parts->host, "entry")) {
    request.load = *loadOfHost(*parts->host, "entry");
    raw = parts->path;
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

std::string articleBaseURL(std::uint64_t load, bool zim) {
  return zim ? fmt::format("zim://c-{}/", load) : fmt::format("mdict://entry-{}/", load);
}

std::string withoutLoadHost(std::string_view url) {
  const auto parts = split(url);
  if (!parts || !parts->host) return std::string(url);
  const std::string_view base = parts->scheme == "zim" ? "c" : parts->scheme == "mdict" ? "entry" : "";
  if (base.empty()) return std::string(url);
  const auto load = loadOfHost(*parts->host, base);
  if (!load || !*load) return std::string(url);
  const std::size_t hostAt = static_cast<std::size_t>(parts->host->data() - url.data());
  std::string out(url.substr(0, hostAt));
  out += base;
  out += url.substr(hostAt + parts->host->size());
  return out;
}

}  // namespace tarnwick::article
