// Writes ZIM archives for the tests, following the published layout (see
// src/formats/zim/README.md): old (minor version 0) and new namespaces, clusters stored or
// compressed (zlib, xz, Zstandard), plain or extended blob offsets, redirects. Entries are
// written in the order given (the caller keeps them in URL order). Reports where its fields
// landed so that tests can damage them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/bytes.h"

namespace tarnwick::zim::testing {

struct ZimCluster {
  std::uint8_t compression = 1;  // low 4 bits of the info byte
  bool extended = false;
  std::vector<std::string> blobs;
  std::uint64_t claimedEnd = 0;  // when not 0, the last blob's end offset says this (damage)
};

struct ZimEntry {
  char ns = 'C';
  std::string url;
  std::string title;
  std::uint16_t mime = 0;     // 0xFFFF: redirect
  std::uint32_t cluster = 0;  // redirect: the target entry
  std::uint32_t blob = 0;

  static ZimEntry redirect(char ns, std::string url, std::string title, std::uint32_t target) {
    return ZimEntry{ns, std::move(url), std::move(title), 0xFFFF, target, 0};
  }
};

struct ZimContents {
  std::uint16_t minorVersion = 1;
  bool checksumField = true;  // false: a 72-byte header whose MIME list starts at 72
  std::vector<std::string> mimeTypes = {"text/html"};
  std::vector<ZimEntry> entries;
  std::vector<ZimCluster> clusters;
};

struct ZimLayout {
  std::uint64_t urlPointerList = 0;
  std::uint64_t clusterPointerList = 0;
  std::uint64_t checksum = 0;
  std::vector<std::uint64_t> dirents;
  std::vector<std::uint64_t> clusters;
};

codec::Bytes writeZim(const ZimContents& contents, ZimLayout* layout = nullptr);

// Overwrites `width` bytes at `pos` with `value`, little-endian.
void putLE(codec::Bytes& bytes, std::uint64_t pos, std::uint64_t value, int width);

}  // namespace tarnwick::zim::testing
