// The resource archive of a DSL dictionary ("x.dsl.files.zip"): the pictures and sounds that
// its articles name, handed out by member name.
//
// Immutable after opening; bytesForName may be called from any thread, also concurrently.
// Errors: opening passes on the ZIP reader's errors unchanged (base::Error when the file cannot
// be opened — the archive is opened with base::RegularFile, so a FIFO or a device is refused at
// once — and codec::ZipException for a damaged directory). A name with no member is not an
// error (nothing comes back); a member that cannot be extracted throws codec::ZipException.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "codec/bytes.h"
#include "codec/zip_archive.h"

namespace tarnwick::dsl {

class DSLBundle {
 public:
  explicit DSLBundle(std::filesystem::path url);

  const std::filesystem::path& url() const noexcept { return url_; }
  const codec::ZipArchive& archive() const noexcept { return *archive_; }

  // The member's bytes, found with the archive's tolerant name look-up (leading slash,
  // either separator, any letter case); nothing when no member has that name.
  std::optional<codec::Bytes> bytesForName(std::string_view name) const;

 private:
  std::filesystem::path url_;
  std::shared_ptr<const codec::ZipArchive> archive_;
};

}  // namespace tarnwick::dsl
