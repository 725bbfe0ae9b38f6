// Byte sources that fail on purpose, for the error paths of readers that take a
// codec::ByteSource (DictZip, ZipArchive, DictDataStore, and readers built on them).
//
// FailingByteSource serves its bytes until `budget` bytes have been handed out in total, then
// every read fails, as a disk or network file system that dies mid-way. A read that would pass
// the budget fails whole (ByteSource reads are all or nothing). It counts the reads it refused.
//
// ShortByteSource claims `claimedSize` bytes but holds fewer: a file cut short after it was
// opened. Reads inside the bytes it holds succeed; reads reaching past them fail.
//
// Both are thread-safe, like every ByteSource.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "codec/bytes.h"
#include "codec/data_store.h"

namespace tarnwick::testing {

class FailingByteSource final : public codec::ByteSource {
 public:
  FailingByteSource(codec::Bytes bytes, std::uint64_t budget) : bytes_(std::move(bytes)), budget_(budget) {}

  std::uint64_t size() const noexcept override { return bytes_.size(); }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

  std::uint64_t served() const noexcept { return served_.load(); }
  std::uint64_t refusedReads() const noexcept { return refused_.load(); }

 private:
  codec::Bytes bytes_;
  std::uint64_t budget_;
  mutable std::atomic<std::uint64_t> served_{0};
  mutable std::atomic<std::uint64_t> refused_{0};
};

class ShortByteSource final : public codec::ByteSource {
 public:
  // Holds the first `kept` bytes of `bytes` and claims all of them.
  ShortByteSource(codec::Bytes bytes, std::uint64_t kept);

  std::uint64_t size() const noexcept override { return claimedSize_; }
  bool readAt(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  codec::Bytes bytes_;
  std::uint64_t claimedSize_;
};

}  // namespace tarnwick::testing
