/*
 * Decides a dictionary's format from its name first and its first bytes second. detect()
 * classifies the path, walks the rows of the format table by name, and only if that settles
 * nothing reads a DetectionProbe and hands it to the rows' sniffers. The sniffers work on the raw
 * head and, for some formats, on its inflated form, so a gzip file is recognised by its content.
 * Row order matters, because the first match wins.
 */
#include "library/detection.h"

#include <algorithm>
#include <string>

#include "base/regular_file.h"
#include "codec/gzip.h"
#include "formats/wordnet/wordnet_dictionary.h"
#include "indexes/dictionary_item.h"
#include "text/decode.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace tarnwick::library {
namespace fs = std::filesystem;
using Bytes = std::span<const std::uint8_t>;

namespace {

// The last path component, also for a folder given with a trailing separator.
std::string lastComponent(const fs::path& path) {
  // path::filename() would be empty for "/d/x.ext/", so trailing slashes are cut by hand; a lone
  // "/" is kept.
  std::string text = path.generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string lowerName(const fs::path& path) { return text::toLower(lastComponent(path)); }

// The text after the last dot of an already lower-cased name; empty without a dot.
std::string_view extensionOf(std::string_view name) {
  // The result is a view into the name, which must outlive it. "a.ttl.gz" gives "gz", and a name
  // ending in a dot gives an empty extension.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The comparison is exact and callers pass lower-cased names, so an entry of the table must be in
// lower case to match.
bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool hasBytes(Bytes bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The WordNet text test on one byte list.
bool wordNetText(Bytes bytes, bool turtleName) {
  // Lenient decoding matters because the head may be cut in the middle of a multi-byte character.
  const std::string text = text::decodeUtf8Lenient(bytes);
  if (turtleName) {
    // Both namespaces must occur within the bytes given; one alone is not enough.
    return text.find("http://www.w3.org/ns/lemon/ontolex#") != std::string::npos &&
           text.find("http://www.w3.org/ns/lemon/lime#") != std::string::npos;
  }
  // The character after the name must be white space or ">", so a longer element name such as
  // "<LexiconInfo" does not match.
  static const text::Regex resource("<LexicalResource(?:\\s|>)");
  static const text::Regex lexicon("<Lexicon(?:\\s|>)");
  try {
    return resource.firstMatch(text).has_value() && lexicon.firstMatch(text).has_value();
  } catch (const text::RegexError&) {
    return false;
  }
}

}  // namespace

std::optional<DetectionProbe> DetectionProbe::read(const fs::path& url) {
  try {
    const base::RegularFile file(url);
    const std::uint64_t size = file.size();
    if (size < kMinimumHead) return std::nullopt;
    DetectionProbe probe;
    probe.url = url;
    // A file of 300 bytes gives a head of 300, a larger one a head of 512; sniffers must not
    // assume the full length.
    probe.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)));
    if (!file.readAt(0, probe.head)) return std::nullopt;
    if (codec::Gzip::hasMagic(probe.head)) {
      try {
        // Reads more than the head, up to 1 MiB, because the inflater needs compressed input
        // beyond the first 512 bytes.
        std::vector<std::uint8_t> start(static_cast<std::size_t>(std::min(size, kMaxGzipInput)));
        if (file.readAt(0, start)) {
          probe.inflatedHead = codec::Gzip::decompress(start, kHeadBytes, kMaxGzipInput);
        }
      } catch (const std::exception&) {
        // A failure here costs only the inflated head; the probe with the raw head is still
        // returned.
        probe.inflatedHead.reset();
      }
    }
    return probe;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool DetectionProbe::headOrInflated(const std::function<bool(Bytes)>& test) const {
  // The raw head is tested first, so the inflated one is consulted only when that fails.
  if (test(head)) return true;
  return inflatedHead && test(*inflatedHead);
}

namespace DetectionHeads {

bool hasPrefix(Bytes bytes, std::string_view text) noexcept {
  // The cast makes the char unsigned; where char is signed, a byte such as 0xEF would otherwise
  // compare as negative and never match.
  return bytes.size() >= text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin(),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

bool isDSL(Bytes bytes) noexcept {
  if (bytes.empty()) return false;
  if (hasBytes(bytes, {0xFF, 0xFE, 0x23})) return true;
  if (bytes.size() >= 4 && bytes[0] == 0xFE && bytes[1] == 0xFF && bytes[3] == 0x23) return true;
  if (hasBytes(bytes, {0xEF, 0xBB, 0xBF})) bytes = bytes.subspan(3);
  // A file holding nothing but the mark leaves an empty span, hence the second check for
  // emptiness.
  return !bytes.empty() && bytes[0] == 0x23;
}

bool hasXMLRoot(Bytes bytes, std::string_view root) {
  if (bytes.size() > 2 && hasBytes(bytes, {0xEF, 0xBB, 0xBF})) bytes = bytes.subspan(3);
  // Both sides are lower-cased, so "<TEI" finds "<tei" and also "<teiCorpus".
  const std::string text = text::toLower(text::decodeUtf8Lenient(bytes));
  return text.find(text::toLower(root)) != std::string::npos;
}

}  // namespace DetectionHeads

namespace DetectionSniffers {

bool starDict(const DetectionProbe& p) { return DetectionHeads::hasPrefix(p.head, "StarDict's dict ifo file"); }
bool lsd(const DetectionProbe& p) { return DetectionHeads::hasPrefix(p.head, "LingVo"); }
bool babylon(const DetectionProbe& p) {
  // The length check comes first because the three-byte prefix does not cover head[3].
  return p.head.size() >= 4 && hasBytes(p.head, {0x12, 0x34, 0x00}) && (p.head[3] == 0x01 || p.head[3] == 0x02);
}
bool zim(const DetectionProbe& p) { return hasBytes(p.head, {0x5A, 0x49, 0x4D, 0x04}); }
bool slob(const DetectionProbe& p) { return hasBytes(p.head, {0x21, 0x2D, 0x31, 0x53, 0x4C, 0x4F, 0x42, 0x1F}); }
bool sdict(const DetectionProbe& p) { return DetectionHeads::hasPrefix(p.head, "sdct"); }
bool dsl(const DetectionProbe& p) { return p.headOrInflated(&DetectionHeads::isDSL); }
bool xdxf(const DetectionProbe& p) {
  return p.headOrInflated([](Bytes b) { return DetectionHeads::hasXMLRoot(b, "<xdxf"); });
}
bool tei(const DetectionProbe& p) {
  return p.headOrInflated([](Bytes b) { return DetectionHeads::hasXMLRoot(b, "<TEI"); });
}
// 3C 00 is "<" in UTF-16LE; the four bytes before it are not examined.
bool mdict(const DetectionProbe& p) { return p.head.size() > 5 && p.head[4] == 0x3C && p.head[5] == 0x00; }

bool wordNet(const DetectionProbe& p) {
  const std::string name = lowerName(p.url);
  // An archive's head holds no readable text, so the archive itself is examined through its path
  // and that answer is final. A ".zip" name without the zip signature goes on to the text test.
  if (extensionOf(name) == "zip" && hasBytes(p.head, {0x50, 0x4B, 0x03, 0x04})) {
    return wordnet::WordNetDictionary::recognizesArchive(p.url);
  }
  // The name chooses the test: Turtle names look for the two namespaces, other names for the XML
  // elements.
  const bool turtle = name.ends_with(".ttl") || name.ends_with(".ttl.gz");
  if (wordNetText(p.head, turtle)) return true;
  return p.inflatedHead && wordNetText(*p.inflatedHead, turtle);
}

}  // namespace DetectionSniffers

namespace DictionaryTypes {

bool isWordNetFilename(std::string_view fileName) {
  const std::string name = text::toLower(fileName);
  for (const std::string_view suffix : {".xml", ".xml.gz", ".ttl", ".ttl.gz", ".zip"}) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

std::optional<dict::DictionaryFormat> sniffAt(const fs::path& path) {
  // The name plays no part in this function itself, but a sniffer can still see it through the
  // probe's url, as wordNet does.
  const auto probe = DetectionProbe::read(path);
  if (!probe) return std::nullopt;
  for (const DictionaryType& type : all()) {
    if (type.sniff(*probe)) return type.format;
  }
  return std::nullopt;
}

std::optional<dict::DictionaryFormat> detect(const fs::path& path, bool sniffContents) {
  // Whatever is thrown inside, by the file system, a reader or an allocation, ends as no format.
  try {
    const auto item = dictionaryItemAt(path);
    if (!item) return std::nullopt;
    const std::string name = lowerName(path);
    const std::string_view extension = extensionOf(name);
    if (item->kind == DictionaryItem::Kind::bundle) {
      // Without an extension a bundle cannot be matched to a row, and its contents are not
      // sniffed.
      if (extension.empty()) return std::nullopt;
      for (const DictionaryType& type : all()) {
        if (contains(type.recognition.packageExtensions, extension)) return type.format;
      }
      return std::nullopt;
    }
    // The suffixes of all rows are tried before any extension, because "a.dsl.dz" has only "dz" as
    // its extension.
    for (const DictionaryType& type : all()) {
      for (const std::string_view suffix : type.recognition.filenameSuffixes) {
        if (name.ends_with(suffix)) return type.format;
      }
    }
    if (!extension.empty()) {
      for (const DictionaryType& type : all()) {
        // Rows are taken in order and, within a row, file extensions come before package
        // extensions. A package extension ends detection here, so such a file is not sniffed even
        // when sniffContents is on.
        if (contains(type.recognition.fileExtensions, extension)) return type.format;
        // A regular file named like a package is no package.
        if (contains(type.recognition.packageExtensions, extension)) return std::nullopt;
      }
    }
    const bool wordNetName = isWordNetFilename(name);
    // Returning here avoids opening the file when no content test would follow.
    if (!sniffContents && !wordNetName) return std::nullopt;
    const auto probe = DetectionProbe::read(path);
    if (!probe) return std::nullopt;
    // This test runs ahead of the table, so a WordNet file is not claimed by an earlier row's
    // sniffer. When it fails, the sniffers below still get the probe if sniffContents is on.
    if (wordNetName && DetectionSniffers::wordNet(*probe)) return dict::DictionaryFormat::wordNet;
    if (sniffContents) {
      for (const DictionaryType& type : all()) {
        if (type.sniff(*probe)) return type.format;
      }
    }
  } catch (...) {
  }
  return std::nullopt;
}

const DictionaryType* typeForURL(const fs::path& path, bool sniffContents) {
  const auto format = detect(path, sniffContents);
  return format ? &typeFor(*format) : nullptr;
}

}  // namespace DictionaryTypes

}  // namespace tarnwick::library
