// Format detection: which of the 13 formats a dictionary is, from its name and, when asked or
// when the name looks like a WordNet file, from its first bytes.
//
// The rules are the rows of the format table (library/format_table.h); this file holds the
// passes over it, the probe of a file's head, the shared head tests and the content sniffers.
//
// Only dictionary items are detected (indexes/dictionary_item.h): a regular file, or a bundle
// folder whose Body.data is a regular file. Anything else — a FIFO, a device, a folder without
// Body.data, a missing path — is no format, decided with stat before any pass; a file is read
// only through base::RegularFile (non-blocking open), so detection never waits on a FIFO that
// replaced a file meanwhile. Detection never throws and holds no state: any number of calls may
// run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dict/dictionary_format.h"
#include "library/format_table.h"

namespace tarnwick::library {

// What the content sniffers see of a file.
struct DetectionProbe {
  inline static constexpr std::size_t kHeadBytes = 512;
  inline static constexpr std::size_t kMinimumHead = 6;
  // A gzip head is inflated from at most this much of the file's start.
  inline static constexpr std::uint64_t kMaxGzipInput = 1u << 20;

  std::filesystem::path url;
  // The first bytes of the file: at least 6, at most 512.
  std::vector<std::uint8_t> head;
  // Only when `head` begins with the gzip magic 1F 8B and the start decompresses: at least its
  // first 512 decompressed bytes when the content is that long (it may hold more).
  std::optional<std::vector<std::uint8_t>> inflatedHead;

  // Nothing when `url` is no regular file, cannot be opened or read, or has fewer than 6 bytes.
  // A gzip file whose start does not inflate still gives a probe, without `inflatedHead`.
  static std::optional<DetectionProbe> read(const std::filesystem::path& url);

  // `test` of `head`; when that is false and `inflatedHead` is present, `test` of it.
  bool headOrInflated(const std::function<bool(std::span<const std::uint8_t>)>& test) const;
};

namespace DetectionHeads {

// True when `bytes` begin with the UTF-8 bytes of `text`.
bool hasPrefix(std::span<const std::uint8_t> bytes, std::string_view text) noexcept;

// The DSL head: FF FE 23 (UTF-16LE mark, then "#"); FE FF ?? 23 (UTF-16BE mark, then 00 "#",
// the third byte not examined); else, after an optional UTF-8 mark EF BB BF, a first byte "#".
bool isDSL(std::span<const std::uint8_t> bytes) noexcept;

// `root` (such as "<xdxf") occurs anywhere in the bytes decoded as UTF-8 (invalid sequences
// replaced, a UTF-8 mark dropped), compared without regard to case and without a locale. It
// does not check that the text is the root element; UTF-16 text never passes.
bool hasXMLRoot(std::span<const std::uint8_t> bytes, std::string_view root);

}  // namespace DetectionHeads

// The content sniffers of the format table's rows.
namespace DetectionSniffers {
bool starDict(const DetectionProbe& probe);  // head begins "StarDict's dict ifo file"
bool lsd(const DetectionProbe& probe);       // head begins "LingVo"
bool babylon(const DetectionProbe& probe);   // 12 34 00, then 01 or 02
bool zim(const DetectionProbe& probe);       // 5A 49 4D 04
bool slob(const DetectionProbe& probe);      // "!-1SLOB" 1F
bool sdict(const DetectionProbe& probe);     // head begins "sdct"
bool dsl(const DetectionProbe& probe);       // the DSL head test on head or inflated head
bool xdxf(const DetectionProbe& probe);      // "<xdxf" in head or inflated head
bool tei(const DetectionProbe& probe);       // "<TEI" in head or inflated head
bool wordNet(const DetectionProbe& probe);   // the WordNet test (an archive, Turtle or LMF XML)
bool mdict(const DetectionProbe& probe);     // byte 4 is "<" and byte 5 is 00
}  // namespace DetectionSniffers

namespace DictionaryTypes {

// The format of the dictionary at `path`, or nothing. Passes, the first that finds a format
// ending the detection (a name always wins over content):
//  1. a bundle folder is the format whose package extensions hold its extension, else nothing;
//  2. for a regular file: a whole-name suffix of a row (".dsl.dz", ".xdxf.dz"), in table
//     order; then the extension (after the last dot, lower-cased) in a row's file extensions,
//     in table order — an extension that names a package gives nothing, since the file is no
//     folder;
//  3. when `sniffContents` is off and the name is not WordNet-like, nothing; otherwise the
//     probe is read (nothing without one); a WordNet-like name whose probe passes the WordNet
//     test is wordNet; with `sniffContents` on, the first row whose sniffer accepts the probe.
std::optional<dict::DictionaryFormat> detect(const std::filesystem::path& path, bool sniffContents);

// Content alone: the first row whose sniffer accepts the probe of `path`; nothing when there is
// no probe or no sniffer accepts it.
std::optional<dict::DictionaryFormat> sniffAt(const std::filesystem::path& path);

// The row of detect(path, sniffContents), or nullptr.
const DictionaryType* typeForURL(const std::filesystem::path& path, bool sniffContents);

// The name, lower-cased, ends with ".xml", ".xml.gz", ".ttl", ".ttl.gz" or ".zip".
bool isWordNetFilename(std::string_view fileName);

}  // namespace DictionaryTypes

}  // namespace tarnwick::library
