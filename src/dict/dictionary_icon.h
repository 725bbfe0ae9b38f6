// The parts of a dictionary's picture that need no interface: the image file lying beside the
// dictionary file, and the letters and hue of the generated badge shown when there is none.
// Stateless functions; callable from any thread; never throw.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::dict::DictionaryIcon {

// Sidecar image extensions, in the order they are tried.
inline constexpr std::array<std::string_view, 10> imageExtensions = {"png", "bmp", "jpg", "jpeg", "gif",
                                                                     "tiff", "ico", "webp", "svg", "svgz"};

// The contents of the first readable sidecar image of the dictionary at `dictionary` (a file or
// package folder). Stems tried: for names ending in ".dsl.dz" / ".xdxf.dz" (any case) the name
// without both extensions first, then always the name without its last extension; each stem
// with every extension above, in order. Folders and unreadable files are skipped. The data is
// returned as read, not checked to be a picture.
std::optional<std::vector<std::uint8_t>> sidecarImageData(const std::filesystem::path& dictionary);
// The sidecar image paths sidecarImageData tries, in its order (none of them checked).
std::vector<std::filesystem::path> sidecarImageCandidates(const std::filesystem::path& dictionary);

// Badge text: the first two characters of a one-word title, the first characters of the first
// two words otherwise, upper-cased (root locale, so "ß" gives "SS"); "?" for a blank title.
std::string abbreviation(std::string_view title);

// A hue in [0, 1) derived from `key` by 32-bit FNV-1a, stable across runs and machines;
// 61/360 for an empty key.
double hue(std::string_view key);

}  // namespace tarnwick::dict::DictionaryIcon
