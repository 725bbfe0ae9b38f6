// Writes Slob files for the tests, following the published layout (see
// src/formats/slob/README.md): stored bins, zlib bins, bare LZMA2 bins, any other compression
// name with its block written as is. Reports where its fields landed so that tests can damage them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codec/bytes.h"

namespace tarnwick::slob::testing {

struct SlobItem {
  std::uint8_t type = 0;  // position in the content type list
  std::string content;
  std::uint32_t claimedLength = 0;  // when not 0, the item's length field says this (damage)
};

struct SlobRef {
  std::string key;
  std::uint32_t bin = 0;
  std::uint16_t item = 0;
  std::string fragment;
};

struct SlobContents {
  std::string encoding = "utf-8";
  std::string compression;  // "", "zlib", "lzma2", or a name whose blocks are written uncompressed
  std::vector<std::pair<std::string, std::string>> tags;
  std::vector<std::string> contentTypes = {"text/html; charset=utf-8"};
  std::vector<std::vector<SlobItem>> bins;
  std::vector<SlobRef> refs;
};

// Absolute positions of the fields a test may damage.
struct SlobLayout {
  std::uint64_t storeOffsetField = 0;
  std::uint64_t refCountField = 0;
  std::uint64_t refPosTable = 0;
  std::uint64_t storeOffset = 0;
  std::uint64_t binPosTable = 0;
  std::vector<std::uint64_t> binHeaders;
  std::vector<std::uint64_t> refItems;
};

codec::Bytes writeSlob(const SlobContents& contents, SlobLayout* layout = nullptr);

// Overwrites `width` bytes at `pos` with `value`, big-endian.
void putBE(codec::Bytes& bytes, std::uint64_t pos, std::uint64_t value, int width);

}  // namespace tarnwick::slob::testing
