// An opened DSL dictionary: the file's decoded text, its header and where the cards begin.
//
// Opening reads the file once (plain, or gzip/dictzip by its magic bytes whatever its name),
// decodes it by its byte-order mark into NFC UTF-8 with CR LF made LF, and parses the "#"
// header. The file is opened with base::RegularFile (a FIFO or a device is refused at once). A
// plain UTF-8 file is read straight into the buffer its text is kept in and checked there
// (dsl_utf8_text.h); a plain UTF-16 file is read through a map held only while it opens; a
// dictzip file's chunks inflate several at once (into the text's buffer when it is UTF-8). All
// parallel work runs on the opening context's pool (context.parallelFor; without a pool, on the
// calling thread). Cancellation is checked between steps of at most a few MiB, and progress is
// reported in bytes of the file read (with the file size as the total). The text is held once,
// shared by every copy of the value and by every iterator; nothing is written. The value is
// immutable after opening (but for dropLineStarts) and may be read from any thread.
//
// Errors: the constructor throws DSLError — fileNotReadable (the file cannot be read, its gzip
// data does not decompress or exceeds the 1 GiB cap, or its text would reach 4 GiB; the
// underlying error is kept as the cause) or encodingFailure (bytes not valid in the encoding
// the mark chose) — and base::OperationCancelled. Opening blocks: run it off the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dict/open_context.h"
#include "formats/dsl/dsl_encoding.h"
#include "formats/dsl/dsl_entry.h"
#include "formats/dsl/dsl_error.h"
#include "formats/dsl/dsl_header.h"
#include "formats/dsl/dsl_text.h"

namespace tarnwick::dsl {

class DSLDictionary {
 public:
  using EntryIterator = DSLEntryIterator;

  // Opens the file at `url`. Throws DSLError, base::OperationCancelled.
  explicit DSLDictionary(std::filesystem::path url, const dict::OpenContext& context = {});

  // The same steps over data already in memory; `url` names the dictionary. Throws DSLError.
  static DSLDictionary fromData(std::filesystem::path url, std::span<const std::uint8_t> data);

  const std::filesystem::path& url() const noexcept { return url_; }
  DSLEncoding encoding() const noexcept { return encoding_; }
  const DSLHeader& header() const noexcept { return header_; }
  // Bytes of the data after decompression, byte-order mark included.
  std::int64_t byteSize() const noexcept { return byteSize_; }

  // The file's size and modification time as it was opened (what a later reader compares to tell
  // whether this text is still the file's); none for data given in memory.
  struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modificationTimeNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
  };
  const std::optional<FileStamp>& fileStamp() const noexcept { return fileStamp_; }

  // The cards from the first one.
  EntryIterator entries() const { return EntryIterator(content_, contentStart_); }

  // The resource archive beside a dictionary file: "x.dsl" and "x.dsl.dz" (any case of "dz")
  // both give "x.dsl.files.zip"; another name gets ".files.zip" appended. Nothing when no
  // file system entry exists there.
  static std::optional<std::filesystem::path> discoverBundleURL(const std::filesystem::path& dictionaryURL);

  // For the readers of this module: the decoded text and the offset of its first card.
  const std::shared_ptr<const DSLText>& sharedContent() const noexcept { return content_; }
  std::string_view content() const noexcept { return content_->view(); }
  std::size_t contentStart() const noexcept { return contentStart_; }
  // Where the text's lines that begin with neither a space nor a tab start, when they were found
  // while the file was read (see appendLineStarts in dsl_cards.h): the indexer looks up the end
  // of each card's body there. Dropped once the index is built.
  const std::optional<std::vector<std::uint32_t>>& lineStarts() const noexcept { return lineStarts_; }
  void dropLineStarts() noexcept { lineStarts_.reset(); }

 private:
  DSLDictionary() = default;
  void finishOpening(std::string text, DSLEncoding encoding, std::uint64_t byteSize);
  void finishOpening(std::shared_ptr<const DSLText> text, DSLEncoding encoding, std::uint64_t byteSize);

  std::filesystem::path url_;
  DSLEncoding encoding_ = DSLEncoding::utf8;
  DSLHeader header_;
  std::int64_t byteSize_ = 0;
  std::optional<FileStamp> fileStamp_;
  std::shared_ptr<const DSLText> content_;
  std::size_t contentStart_ = 0;
  std::optional<std::vector<std::uint32_t>> lineStarts_;
};

}  // namespace tarnwick::dsl
