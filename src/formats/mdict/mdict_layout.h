// The MDict container read at opening: after the header, the key section (key-block
// information and key blocks, giving every key with its record offset) and the record section
// (the table of record blocks, which are only measured here, never decoded).
//
// Reading goes through a codec::ByteSource (pread on a file, or bytes in memory), section by
// section; every count, size and offset read from the file is checked against the file's size
// or the 256 MiB block cap before anything is allocated or read.
// Pure functions over an immutable source; thread-safe. Errors: MDictError.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/memory_budget.h"
#include "codec/data_store.h"
#include "dict/open_context.h"
#include "formats/mdict/mdict_byte_reader.h"
#include "formats/mdict/mdict_header.h"

namespace tarnwick::mdict {

struct MDictKeyEntry {
  std::string headword;        // as decoded from the key block (NFC); empty when undecodable
  std::uint64_t recordOffset;  // start of the record in the concatenated decompressed records
  friend bool operator==(const MDictKeyEntry&, const MDictKeyEntry&) = default;
};

struct MDictRecordBlockInfo {
  std::uint64_t compressedSize = 0;     // stored size in the file
  std::uint64_t decompressedSize = 0;
  std::int64_t fileOffset = 0;          // where the stored block begins
  std::uint64_t decompressedStart = 0;  // first offset in the concatenated decompressed records
  friend bool operator==(const MDictRecordBlockInfo&, const MDictRecordBlockInfo&) = default;
};

struct MDictRecordSection {
  std::vector<MDictRecordBlockInfo> blocks;  // file order
  std::uint64_t totalDecompressedSize = 0;   // sum of the blocks' decompressed sizes
  std::uint64_t declaredEntryCount = 0;      // as stored

  // The position of the block whose decompressed range holds `offset`, or nothing.
  std::optional<std::size_t> blockContaining(std::uint64_t offset) const;

  friend bool operator==(const MDictRecordSection&, const MDictRecordSection&) = default;
};

// Everything the full parse reads.
struct MDictLayout {
  MDictHeader header;
  std::uint64_t declaredKeyCount = 0;
  std::uint64_t declaredKeyBlockCount = 0;
  std::vector<MDictKeyEntry> keys;
  std::optional<MDictRecordSection> recordSection;
};

// The header alone. Throws MDictError (header errors; decompressionFailed for a header text
// over 256 MiB; fileNotReadable, with `url`, when a read fails).
MDictHeader readHeader(const codec::ByteSource& file, const std::filesystem::path& url);

// The full parse. A dictionary whose "Encrypted" is 1 or 3 cannot be read without its
// registration key and fails with registrationKeyRequired. Between key blocks it checks the
// context's stop and reports the key blocks read; after each, the keys so far are held against
// what their compressed bytes can plausibly hold and, with a `charge`, counted against the
// library's memory budget. Throws MDictError, base::MemoryBudgetExceeded or
// base::OperationCancelled.
MDictLayout readLayout(const codec::ByteSource& file, const std::filesystem::path& url,
                       const dict::OpenContext& context = {}, base::MemoryCharge* charge = nullptr);

// The bytes `keys` hold (what an opening charges to its memory budget).
std::uint64_t keyMemory(const std::vector<MDictKeyEntry>& keys) noexcept;

// The number of keys the key section declares, read without opening the dictionary; nothing
// when the header does not parse, the file ends before the number, or it is 2^63 or more.
std::optional<std::uint64_t> readDeclaredKeyCount(const codec::ByteSource& file) noexcept;

// One key text and its terminator (a zero byte in UTF-8, a zero unit in UTF-16); the end of the
// buffer also ends a key. Bytes that are not valid text give the empty headword. Throws
// MDictError::unexpectedEndOfFile (needed 1, available 0) for an odd byte left in UTF-16.
std::string readNullTerminatedString(MDictByteReader& reader, KeyEncoding encoding);

}  // namespace tarnwick::mdict
