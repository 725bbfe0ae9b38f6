// The dictd index file: reading it (plain, gzip, or the .index.gz/.index.dz fallbacks),
// decoding its base-64 numbers and splitting it into entries. Layout: README.md.
// Pure functions; thread-safe. Nothing here throws: failures give nothing (and, when asked, the
// first error met).
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "codec/bytes.h"

namespace tarnwick::dictd {

// Largest index file read (plain or decompressed): 1 GiB.
inline constexpr std::uint64_t kMaxIndexBytes = 1'073'741'824;

// A dictd base-64 number: digits of "A–Z a–z 0–9 + /" (values 0 … 63), most significant
// first, no padding. Nothing for an empty text, any other byte ('=', blanks, CR, non-ASCII),
// or a value beyond the signed 64-bit range.
std::optional<std::int64_t> decodeBase64Number(std::string_view digits) noexcept;

// The index bytes: the file itself, gunzipped when it starts with 1F 8B. When the file cannot
// be read, <base>.index.gz then <base>.index.dz (base = the path without its extension) are
// tried, each inflated. Every gzip index is inflated in steps, never read whole, under
// codec::Gzip's bound of what its compressed bytes may hold (a decompression bomb is refused
// after a few megabytes of work) and the caller's `stop`. Nothing when no candidate gives bytes;
// `failure` then receives the index file's own error (a refused open, a gzip failure), or the
// error of a fallback that is there but cannot be used, or the cancellation.
// Every file is opened through base::RegularFile: a FIFO or a folder is refused at once.
// `plain`, when given, is set to true when the bytes are the index file itself, unchanged.
std::optional<codec::Bytes> readIndexBytes(const std::filesystem::path& indexURL,
                                           std::exception_ptr* failure = nullptr, bool* plain = nullptr,
                                           const std::stop_token& stop = {});

// One valid index line: the headword bytes as written (not yet decoded) and its range.
struct IndexLine {
  std::string_view headword;
  std::int64_t offset;
  std::int64_t length;
};

// Calls `visit` for every valid line, in file order. Lines end at LF; a CR before the LF is
// dropped; empty lines are skipped; a line is valid when it has at least three TAB-separated
// fields, a non-empty first field and base-64 numbers in the second and third (later fields
// are ignored). Returns the number of valid lines.
std::size_t parseIndex(std::string_view index, const std::function<void(const IndexLine&)>& visit);

// The number of non-empty lines (runs of bytes between LF bytes), valid or not.
std::size_t countIndexLines(std::string_view index) noexcept;

}  // namespace tarnwick::dictd
