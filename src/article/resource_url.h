// The URLs an article page asks for and the resource paths they name.
//
// Article pages are loaded against a base URL of the scheme "mdict" (or "zim" for ZIM) whose
// first path segment names the load: "mdict://entry/@7/" is load 7 (a first segment "@" +
// digits is reserved for this; "mdict://entry/" is no particular load). Relative references
// therefore arrive as "mdict://entry/@7/img/a.png", and the resource handler can answer a
// request of an older load "not found" instead of serving it from the dictionary shown now. All
// loads share one origin, so moving between them never changes the page's process. The document
// itself is the path "/" of its load. The one address without a load, "mdict://entry/@linen.png"
// (kLinenTileURL), is the reader's own linen tile, never a dictionary's resource.
//
// The path is percent-decoded exactly once, here, after the URL has been taken apart; a path
// that then holds NUL, a "." or ".." segment (under "/" or "\"), or a malformed escape is
// refused. Providers get the decoded path.
//
// Pure functions; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::article {

inline constexpr std::string_view kArticleSchemes[] = {"mdict", "sound", "bword", "zim"};

// The linen tile of the article paper, served by the reader itself.
inline constexpr std::string_view kLinenTileURL = "mdict://entry/@linen.png";

struct ResourceRequest {
  std::string path;                      // decoded once, with its leading "/"
  std::optional<std::uint64_t> load;     // the load the URL names; none for absolute links
};

// The resource a URL names, or nothing when it is refused (no article scheme, bad escape, NUL,
// dot segments). First match wins: "zim" drops its host; "mdict" with the host "entry" gives
// the path; any other non-empty host gives "/" + host + path; else the path. For "zim" and
// "mdict://entry", a first segment "@N" is the load and is no part of the path.
std::optional<ResourceRequest> resourceRequestFromURL(std::string_view url);

// Whether `request` asks for the linen tile (kLinenTileURL).
bool isLinenTileRequest(const ResourceRequest& request);

// The base URL of load `load` for a format ("zim://c/@N/" for ZIM, else "mdict://entry/@N/").
std::string articleBaseURL(std::uint64_t load, bool zim);

// `url` without its load segment ("mdict://entry/@7/x" → "mdict://entry/x"), for the link
// rules, which know the plain base only.
std::string withoutLoadSegment(std::string_view url);

}  // namespace tarnwick::article
