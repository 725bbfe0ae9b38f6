// Gzip files for the tests of damaged data files: a decompression bomb (a small file of a great
// many zeros) written in steps, never held whole, and an ordinary gzip file of a text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tarnwick::testing {

// `path`: one gzip member (no dictzip table) of `zeros` zero bytes at the highest level, about a
// thousand times smaller than its text; written through a 1 MiB buffer.
void writeGzipBomb(const std::filesystem::path& path, std::uint64_t zeros);

// Appends `count` bytes of noise (a fixed pseudo-random sequence, which does not compress) to
// `path`.
void appendNoise(const std::filesystem::path& path, std::uint64_t count);

// `path`: one ordinary gzip member (no dictzip table) of `text`.
void writeGzipFile(const std::filesystem::path& path, std::string_view text);

}  // namespace tarnwick::testing
