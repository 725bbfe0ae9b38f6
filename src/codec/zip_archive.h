// Read-only access to a ZIP archive (PKWARE application note): the central
// directory (with ZIP64 records) is read once at opening into a name table and
// each entry is extracted on request. Stored (0) and DEFLATE (8) entries only;
// encrypted entries, other methods and multi-disk archives are refused.
//
// The file stays open and is read with pread. An opened archive is immutable:
// any number of threads may look up and extract entries at once. Nothing is
// cached; every extraction reads and inflates again.
//
// Errors: opening throws std::system_error when the file cannot be read, and
// ZipException (endOfCentralDirectoryNotFound, malformedCentralDirectory);
// bytesForName throws ZipException for an entry that cannot be extracted. A
// failed extraction leaves the archive usable.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "codec/bytes.h"
#include "codec/data_store.h"
#include "codec/limits.h"

namespace tarnwick::codec {

enum class ZipError {
  unsupportedCompression,  // method() holds the method number
  endOfCentralDirectoryNotFound,
  malformedCentralDirectory,
  malformedLocalHeader,
  payloadOutOfBounds,
  decompressionFailed,  // bad DEFLATE data, sizes or CRC-32 disagree, encrypted, over the cap
};

// A base::Error: unsupportedCompression is unsupported; endOfCentralDirectoryNotFound is
// notThisFormat; the others are malformed (or the category given, e.g. of a zlib code).
class ZipException : public base::Error {
 public:
  explicit ZipException(ZipError error, std::uint16_t method = 0);
  ZipException(ZipError error, base::ErrorCategory category);
  ZipError error() const noexcept { return error_; }
  // The compression method of an unsupportedCompression error, else 0.
  std::uint16_t method() const noexcept { return method_; }

 private:
  ZipError error_;
  std::uint16_t method_;
};

class ZipArchive {
 public:
  // One entry as its central-directory record gives it (ZIP64 values applied).
  struct Entry {
    std::string filename;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint16_t compressionMethod = 0;
    std::uint64_t localHeaderOffset = 0;
    std::uint32_t crc32 = 0;
    bool encrypted = false;
  };

  // Opens and indexes the archive at `url`. `maxEntrySize` caps one extracted
  // entry (256 MiB).
  explicit ZipArchive(const std::filesystem::path& url,
                      std::uint64_t maxEntrySize = kMaxDecodedBlock);
  // The same over any byte source (tests, archives held in memory).
  ZipArchive(std::shared_ptr<const ByteSource> source, std::filesystem::path url,
             std::uint64_t maxEntrySize = kMaxDecodedBlock);

  const std::filesystem::path& url() const noexcept { return url_; }

  // The names of all entries (directories and empty names left out), in
  // central-directory order of their first appearance.
  std::vector<std::string> filenames() const;

  // The entry for `name`, trying in turn: the name as given; without one
  // leading "/" or "\"; with "/" as "\"; with "\" as "/"; the first entry whose
  // lower-cased name equals the lower-cased name. Nothing when none matches.
  std::optional<Entry> entryNamed(std::string_view name) const;

  // Nothing when entryNamed finds no entry; otherwise its extracted bytes.
  // Throws ZipException: malformedLocalHeader, payloadOutOfBounds,
  // unsupportedCompression, decompressionFailed.
  std::optional<Bytes> bytesForName(std::string_view name) const;

 private:
  void readCentralDirectory();
  const Entry* find(const std::string& name) const;
  Bytes extractData(const Entry& entry) const;

  std::filesystem::path url_;
  std::shared_ptr<const ByteSource> data_;
  std::uint64_t maxEntrySize_;
  std::vector<Entry> entries_;                         // one per distinct name
  std::unordered_map<std::string, std::size_t> byName_;  // name → index in entries_
  std::unordered_map<std::string, std::string> byLowerName_;  // first name per lower-cased form
};

}  // namespace tarnwick::codec
