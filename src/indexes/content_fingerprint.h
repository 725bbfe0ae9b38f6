// The content fingerprint of a dictionary: a short text that stands for the file's content and
// costs at most two reads of 256 KiB whatever the file's size.
//
// Text: the size in bytes as a decimal number, ":", then 64 lower-case hexadecimal digits of
// the SHA-256 over, in this order, the size as an 8-byte little-endian integer, the first
// 256 KiB (the whole file when shorter) and, only for files larger than 512 KiB, the last
// 256 KiB. Copies of a file under other names get the same fingerprint.
//
// Only dictionary items are fingerprinted (indexes/dictionary_item.h): a regular file, or a
// bundle, which is fingerprinted by its Body.data (a folder's own size says nothing about its
// content). A FIFO, a device, a folder without Body.data or a missing file gives nothing, at
// once: the file is opened through base::RegularFile, which never blocks. A read that fails
// after the opening leaves those bytes out (the result then differs from an intact read).
// Stateless; calls may run in parallel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnwick::library::ContentFingerprint {

inline constexpr std::uint64_t kEndBytes = 256 * 1024;

std::optional<std::string> compute(const std::filesystem::path& path);

}  // namespace tarnwick::library::ContentFingerprint
