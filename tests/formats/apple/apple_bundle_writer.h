// Test-side writer of Apple dictionary bundles, built from the published description of the
// format (the heap container, Body.data sections, KeyText.data keyword records, Info.plist
// keys). It shares no code with the reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::testing::apple {

using Bytes = std::vector<std::uint8_t>;

struct Keyword {
  std::string word;
  int rank = 0;  // 0 … 15, stored in a 2-byte fixed field when fixedSize is 2
};

struct WriterEntry {
  std::vector<Keyword> keywords;  // what the keyword index lists for this entry
  std::string title;              // the d:title attribute (empty: none)
  std::string body;               // inner markup of the d:entry element
};

struct BundleOptions {
  bool binaryPlist = false;          // Info.plist converted to binary with plistutil
  bool keywordIndex = true;          // write KeyText.data
  bool describeKeywordIndex = true;  // list the keyword index in Info.plist
  bool sectioned = true;             // 8-byte entry locations (section, offset); false: 4-byte file offsets
  bool bodyCompressed = true;        // zlib sections in Body.data
  bool keyTextCompressed = true;     // zlib record chain in KeyText.data
  bool extendedHeader = true;        // heap content from address 32 (else from 4)
  bool inResources = true;           // files in Contents/Resources (else in Contents)
  int entriesPerSection = 16;
  std::uint32_t blockSize = 64;
  int fixedSize = 2;  // 0, 2 or 4 bytes of fixed fields per keyword item
  int keywordsPerRecord = 32;
  int leadIn = 4;  // locations point this many bytes before "<d:entry" (its length)
  std::string displayName = "Sample Dictionary";
  std::string css = "span.hw { font-weight: bold; }\n";
  Bytes icon = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
};

// Writes <parent>/<name>.dictionary and returns its path. Besides Info.plist, Body.data and
// (optionally) KeyText.data the bundle holds the style sheet "Style.css", the icon "Icon.png",
// the resource "img one.png" and a symbolic link "outside.png" to a file beside the bundle.
std::filesystem::path writeBundle(const std::filesystem::path& parent, const std::string& name,
                                  const std::vector<WriterEntry>& entries, const BundleOptions& options);

// The d:entry element the writer stores for an entry.
std::string entryElement(const WriterEntry& entry, std::size_t id);

// Pieces for hand-made files.
Bytes zlibCompress(const Bytes& data);
void putU16(Bytes& out, std::uint32_t value);
void putU32(Bytes& out, std::uint32_t value);
// A heap file: 64 header bytes (heap end at 64; the extended marker when asked), then content.
Bytes heapFile(const Bytes& content, bool extended);
// One Body.data section holding `payload`, at any address.
Bytes bodySection(const std::string& payload, bool compressed);
// Keyword records (the uncompressed layout when `compressed` is false, else the inflated one).
Bytes keywordRecord(const std::vector<Bytes>& items, bool compressed);
// A keyword item: chunk, optional section, fixed bytes, then UTF-16LE variable fields.
Bytes keywordItem(std::uint32_t chunk, const std::vector<std::uint32_t>& section, const Bytes& fixed,
                  const std::vector<std::string>& fields);
// A compressed KeyText heap content: block size, then each record's zlib stream padded to blocks.
Bytes compressedChain(const std::vector<Bytes>& records, std::uint32_t blockSize, bool terminator);

// Entries from the real English–German FreeDict dictionary of Debian (dict-freedict-eng-deu):
// every `step`-th alphabetic headword, at most `count`. Empty when the package is missing.
std::vector<WriterEntry> freedictEntries(std::size_t count, std::size_t step);

}  // namespace tarnwick::testing::apple
