/*
 * Opens a ZIP archive over a ByteSource and serves its entries by name. Construction finds the end
 * record, takes the directory's place from the ZIP64 record when a locator points at one, and
 * parses the central directory into entries_; byName_ then leads from an exact name to a position
 * there, and byLowerName_ from a lower-cased name to the exact one. Payloads are left unread until
 * extractData, which goes through the local header, copies or inflates the data and checks its
 * CRC-32. Structural damage is thrown as ZipException, while a name that is not found gives an
 * empty optional.
 */
#include "codec/zip_archive.h"

#include "text/unicode.h"

#include <locale.h>
#include <wctype.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

namespace tarnwick::codec {

namespace {
const char* zipMessage(ZipError error) {
  switch (error) {
    case ZipError::unsupportedCompression:
      return "zip: unsupported compression method";
    case ZipError::endOfCentralDirectoryNotFound:
      return "zip: end of central directory not found";
    case ZipError::malformedCentralDirectory:
      return "zip: malformed central directory";
    case ZipError::malformedLocalHeader:
      return "zip: malformed local header";
    case ZipError::payloadOutOfBounds:
      return "zip: payload out of bounds";
    case ZipError::decompressionFailed:
      return "zip: decompression failed";
  }
  return "zip error";
}

// The default category for each error. extractData overrides it through the second constructor
// where decompressionFailed has a more exact cause, such as an encrypted or oversized entry.
base::ErrorCategory zipCategory(ZipError error) {
  switch (error) {
    case ZipError::unsupportedCompression:
      return base::ErrorCategory::unsupported;
    case ZipError::endOfCentralDirectoryNotFound:
      return base::ErrorCategory::notThisFormat;
    default:
      return base::ErrorCategory::malformed;
  }
}
}  // namespace

// `method` keeps the entry's compression method number, which extractData passes along with
// unsupportedCompression.
ZipException::ZipException(ZipError error, std::uint16_t method)
    : base::Error(zipCategory(error), zipMessage(error)), error_(error), method_(method) {}

ZipException::ZipException(ZipError error, base::ErrorCategory category)
    : base::Error(category, zipMessage(error)), error_(error), method_(0) {}

namespace {

// Signatures are compared as little-endian numbers: 0x06054B50 is the bytes 50 4B 05 06 in the
// file.
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
// Sizes of the fixed parts only; names, extra fields and comments follow them and are measured
// separately.
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kZip64LocatorSize = 20;
constexpr std::uint64_t kZip64EndSize = 56;
constexpr std::uint64_t kCentralSize = 46;
constexpr std::uint64_t kLocalSize = 30;
// The comment length is a 16-bit field, so the end record starts at most 22 + 65,535 = 65,557
// bytes before the end of the file.
constexpr std::uint64_t kMaxComment = 65535;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kFlagEncrypted = 1;

[[noreturn]] void fail(ZipError error) { throw ZipException(error); }

// --- names -----------------------------------------------------------------

// Decodes one UTF-8 sequence at `pos`; nothing when it is not well formed.
std::optional<char32_t> decodeUtf8(std::string_view s, std::size_t& pos) {
  // REQUIRES: pos < s.size(). On success `pos` moves past the sequence; on failure it stays put,
  // which lowerCased relies on to step over one bad byte.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  // The smallest code point that needs this sequence length; a lower result is an overlong form.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // The sequence needs extra + 1 bytes. A three-byte lead with one byte after it leaves 2 <= 2 and
  // is refused before the loop could read past the end.
  if (s.size() - pos <= static_cast<std::size_t>(extra)) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past the last code point, and
  // UTF-16 surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += extra + 1;
  return cp;
}

bool isValidUtf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    if (!decodeUtf8(s, pos)) return false;
  }
  return true;
}

// An entry name as text: UTF-8 when it is valid UTF-8, else read as ISO Latin-1.
std::string decodeName(ByteView raw) {
  // The choice rests on the bytes alone, not on a flag in the record. One malformed sequence makes
  // the whole name Latin-1: a lone byte E9 becomes U+00E9, stored as C3 A9.
  std::string bytes(raw.begin(), raw.end());
  if (isValidUtf8(bytes)) return bytes;
  std::string out;
  // A Latin-1 character takes at most two bytes in UTF-8.
  out.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) text::appendUtf8(out, c);
  return out;
}

// Unicode lower-casing with no user locale: the C.UTF-8 character tables,
// whatever locale the process runs in. REQUIRES: valid UTF-8.
std::string lowerCased(std::string_view s) {
  // Created once, on the first call. Where the system has no C.UTF-8 locale this is null, and only
  // A to Z are lowered below.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    const auto cp = decodeUtf8(s, pos);
    // A requested name comes from the caller and may hold malformed bytes; they are copied
    // unchanged, one at a time.
    if (!cp) {
      out += s[at];
      pos = at + 1;
      continue;
    }
    char32_t lower = *cp;
    if (utf8 != locale_t{}) {
      lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(*cp), utf8));
    } else if (*cp >= 'A' && *cp <= 'Z') {
      lower = *cp + ('a' - 'A');
    }
    text::appendUtf8(out, lower);
  }
  return out;
}

// --- records ---------------------------------------------------------------

// Position of the end record: the signature with a comment length that covers
// exactly the bytes after the record, nearest the end first.
std::optional<std::uint64_t> findEOCDIn(const ByteSource& source) {
  const std::uint64_t size = source.size();
  if (size < kEndSize) return std::nullopt;
  const std::uint64_t tailSize = std::min(size, kEndSize + kMaxComment);
  const auto tail = source.read(size - tailSize, tailSize);
  if (!tail) return std::nullopt;
  const ByteView t = view(*tail);
  // The decrement happens in the test, so the body sees tailSize - 22 down to 0 and the unsigned
  // counter is not used after it wraps. A 22-byte file gets exactly one try, at 0.
  for (std::uint64_t pos = tailSize - kEndSize + 1; pos-- > 0;) {
    if (*readU32LE(t, pos) != kEndSignature) continue;
    // The length check passes over signature bytes that merely occur inside a comment. In a
    // 100-byte file with a 5-byte comment the record is at 73, and 100 - 73 - 22 = 5.
    if (*readU16LE(t, pos + 20) == tailSize - pos - kEndSize) return size - tailSize + pos;
  }
  return std::nullopt;
}

// Applies the ZIP64 extended-information extra field: each 64-bit value is
// present, in this order, only when its 32-bit field holds the marker.
void applyZip64Extra(ByteView extra, std::uint32_t rawUncompressed, std::uint32_t rawCompressed,
                     std::uint32_t rawOffset, ZipArchive::Entry& entry) {
  // The entry already holds the 32-bit values; only the marked ones are replaced here.
  const bool needUncompressed = rawUncompressed == kZip64Marker;
  const bool needCompressed = rawCompressed == kZip64Marker;
  const bool needOffset = rawOffset == kZip64Marker;
  if (!needUncompressed && !needCompressed && !needOffset) return;
  std::uint64_t pos = 0;
  while (fits(pos, 4, extra.size())) {
    const std::uint16_t id = *readU16LE(extra, pos);
    const std::uint16_t len = *readU16LE(extra, pos + 2);
    // A field that overruns the extra data ends the search, which then fails below because a
    // marked value is still unresolved.
    if (!fits(pos + 4, len, extra.size())) break;
    if (id == kZip64ExtraId) {
      const ByteView field = extra.subspan(pos + 4, len);
      std::uint64_t at = 0;
      auto next = [&]() {
        // `at` advances only for values that are present: when just the offset is marked, it is
        // the first 8 bytes of the field. A field too short for the marked values is damage.
        const auto value = readU64LE(field, at);
        if (!value) fail(ZipError::malformedCentralDirectory);
        at += 8;
        return *value;
      };
      // The uncompressed size comes first here, although the central record stores the compressed
      // size first.
      if (needUncompressed) entry.uncompressedSize = next();
      if (needCompressed) entry.compressedSize = next();
      if (needOffset) entry.localHeaderOffset = next();
      return;
    }
    pos += 4 + std::uint64_t{len};
  }
  fail(ZipError::malformedCentralDirectory);  // a marker without its 64-bit value
}

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& url, std::uint64_t maxEntrySize)
    : ZipArchive(FileByteSource::open(url), url, maxEntrySize) {}

ZipArchive::ZipArchive(std::shared_ptr<const ByteSource> source, std::filesystem::path url,
                       std::uint64_t maxEntrySize)
    : url_(std::move(url)), data_(std::move(source)), maxEntrySize_(maxEntrySize) {
  // Must run before the loop, which builds the lower-case index from the entries it reads.
  readCentralDirectory();
  for (const Entry& entry : entries_) byLowerName_.emplace(lowerCased(entry.filename), entry.filename);
}

void ZipArchive::readCentralDirectory() {
  const auto eocd = findEOCDIn(*data_);
  if (!eocd) fail(ZipError::endOfCentralDirectoryNotFound);
  const auto end = data_->read(*eocd, kEndSize);
  if (!end) fail(ZipError::endOfCentralDirectoryNotFound);
  std::uint64_t dirSize = *readU32LE(view(*end), 12);
  std::uint64_t dirOffset = *readU32LE(view(*end), 16);
  std::uint64_t dirLimit = *eocd;  // the directory must end before this position

  // ZIP64: a locator right before the end record points at the ZIP64 end record.
  if (*eocd >= kZip64LocatorSize) {
    // A missing locator is no error: the archive is then read with the 32-bit values of the end
    // record.
    const auto locator = data_->read(*eocd - kZip64LocatorSize, kZip64LocatorSize);
    if (locator && *readU32LE(view(*locator), 0) == kZip64LocatorSignature) {
      const std::uint64_t recordPos = *readU64LE(view(*locator), 8);
      const std::uint64_t locatorPos = *eocd - kZip64LocatorSize;
      // The ZIP64 record has to end at or before the locator that points to it.
      if (!fits(recordPos, kZip64EndSize, locatorPos)) fail(ZipError::malformedCentralDirectory);
      const auto record = data_->read(recordPos, kZip64EndSize);
      if (!record || *readU32LE(view(*record), 0) != kZip64EndSignature) {
        fail(ZipError::malformedCentralDirectory);
      }
      // Once a locator is found, these 64-bit values replace the 32-bit ones whether or not those
      // hold the marker.
      dirSize = *readU64LE(view(*record), 40);
      dirOffset = *readU64LE(view(*record), 48);
      dirLimit = recordPos;
    }
  }
  if (!fits(dirOffset, dirSize, dirLimit)) fail(ZipError::malformedCentralDirectory);
  if (dirSize == 0) return;
  // Checked before the read, because the whole directory is held in memory while it is parsed.
  if (dirSize > kMaxDecodedBlock) fail(ZipError::malformedCentralDirectory);
  const auto directory = data_->read(dirOffset, dirSize);
  if (!directory) fail(ZipError::malformedCentralDirectory);
  const ByteView dir = view(*directory);

  std::uint64_t pos = 0;
  // The directory's byte size decides where the walk stops; the record counts in the end record
  // are not consulted. Leaving this loop by its condition means damage, since success returns from
  // inside once `pos` lands exactly on the end.
  while (fits(pos, kCentralSize, dir.size()) && *readU32LE(dir, pos) == kCentralSignature) {
    Entry entry;
    const std::uint16_t flags = *readU16LE(dir, pos + 8);
    entry.compressionMethod = *readU16LE(dir, pos + 10);
    entry.crc32 = *readU32LE(dir, pos + 16);
    const std::uint32_t rawCompressed = *readU32LE(dir, pos + 20);
    const std::uint32_t rawUncompressed = *readU32LE(dir, pos + 24);
    const std::uint16_t nameLength = *readU16LE(dir, pos + 28);
    const std::uint16_t extraLength = *readU16LE(dir, pos + 30);
    const std::uint16_t commentLength = *readU16LE(dir, pos + 32);
    const std::uint32_t rawOffset = *readU32LE(dir, pos + 42);
    entry.encrypted = (flags & kFlagEncrypted) != 0;
    entry.compressedSize = rawCompressed;
    entry.uncompressedSize = rawUncompressed;
    entry.localHeaderOffset = rawOffset;
    pos += kCentralSize;
    const std::uint64_t variable =
        std::uint64_t{nameLength} + std::uint64_t{extraLength} + std::uint64_t{commentLength};
    // Three 16-bit lengths add up to at most 196,605, so the sum cannot overflow.
    if (!fits(pos, variable, dir.size())) fail(ZipError::malformedCentralDirectory);
    entry.filename = decodeName(dir.subspan(pos, nameLength));
    // Runs after the 32-bit values are stored, since it overwrites some of them. Directory records
    // pass through it too, so a bad extra field there fails the archive.
    applyZip64Extra(dir.subspan(pos + nameLength, extraLength), rawUncompressed, rawCompressed,
                    rawOffset, entry);
    pos += variable;
    // Records with an empty name or a trailing slash (directories) are skipped.
    if (!entry.filename.empty() && entry.filename.back() != '/') {
      // entries_.size() is the position the new entry is about to take, so this must come before
      // the push_back. The name is copied into the map before the entry is moved away.
      const auto [it, inserted] = byName_.emplace(entry.filename, entries_.size());
      if (inserted) {
        entries_.push_back(std::move(entry));
      } else {
        // The replacement keeps the earlier record's position, so byName_ stays right and
        // filenames() lists the name where it first stood.
        entries_[it->second] = std::move(entry);  // a later record of the same name wins
      }
    }
    if (pos == dir.size()) return;
  }
  fail(ZipError::malformedCentralDirectory);
}

std::vector<std::string> ZipArchive::filenames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const Entry& entry : entries_) names.push_back(entry.filename);
  return names;
}

// The pointer aims into entries_, which is filled during construction; it is valid only as long as
// the archive.
const ZipArchive::Entry* ZipArchive::find(const std::string& name) const {
  const auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &entries_[it->second];
}

// Tries the exact name first, then looser forms: one leading separator dropped, one separator
// style throughout, and last the lower-cased name. "/img\a.png" reaches an entry "img/a.png" at
// the slashed step. Lower-casing leaves separators as requested.
std::optional<ZipArchive::Entry> ZipArchive::entryNamed(std::string_view requested) const {
  std::string name(requested);
  if (const Entry* entry = find(name)) return *entry;
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
    name.erase(0, 1);
    if (const Entry* entry = find(name)) return *entry;
  }
  std::string backslashed = name;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  if (const Entry* entry = find(backslashed)) return *entry;
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (const Entry* entry = find(slashed)) return *entry;
  const auto lower = byLowerName_.find(lowerCased(name));
  if (lower != byLowerName_.end()) {
    if (const Entry* entry = find(lower->second)) return *entry;
  }
  return std::nullopt;
}

// An unknown name gives nothing, but an entry that exists and cannot be extracted throws.
std::optional<Bytes> ZipArchive::bytesForName(std::string_view name) const {
  const auto entry = entryNamed(name);
  if (!entry) return std::nullopt;
  return extractData(*entry);
}

Bytes ZipArchive::extractData(const Entry& entry) const {
  const auto local = data_->read(entry.localHeaderOffset, kLocalSize);
  if (!local || *readU32LE(view(*local), 0) != kLocalSignature) {
    fail(ZipError::malformedLocalHeader);
  }
  // Only the name and extra lengths are taken from the local header, as they can differ from the
  // central ones. Sizes, method and CRC-32 come from the central directory.
  const std::uint64_t variable =
      std::uint64_t{*readU16LE(view(*local), 26)} + *readU16LE(view(*local), 28);
  const std::uint64_t fileSize = data_->size();
  const std::uint64_t afterHeader = entry.localHeaderOffset + kLocalSize;
  if (!fits(afterHeader, variable, fileSize)) fail(ZipError::malformedLocalHeader);
  const std::uint64_t payloadStart = afterHeader + variable;
  // compressedSize may be any 64-bit number from a ZIP64 field, so it is checked against the file
  // before anything is read by it.
  if (!fits(payloadStart, entry.compressedSize, fileSize)) fail(ZipError::payloadOutOfBounds);
  if (entry.compressionMethod != kMethodStored && entry.compressionMethod != kMethodDeflate) {
    throw ZipException(ZipError::unsupportedCompression, entry.compressionMethod);
  }
  if (entry.encrypted) throw ZipException(ZipError::decompressionFailed, base::ErrorCategory::unsupported);
  // Must precede the DEFLATE branch, which allocates the full recorded size at once.
  if (entry.uncompressedSize > maxEntrySize_) {
    throw ZipException(ZipError::decompressionFailed, base::ErrorCategory::tooLarge);
  }

  Bytes out;
  if (entry.compressionMethod == kMethodStored) {
    if (entry.compressedSize != entry.uncompressedSize) fail(ZipError::decompressionFailed);
    auto payload = data_->read(payloadStart, entry.compressedSize);
    if (!payload) fail(ZipError::payloadOutOfBounds);
    out = std::move(*payload);
  } else {
    // DEFLATE: read the payload in steps and inflate into a buffer of exactly
    // the recorded size; a stream that runs longer yields its first bytes and
    // then fails the CRC-32 check below.
    out.resize(static_cast<std::size_t>(entry.uncompressedSize));
    // Negative window bits select raw DEFLATE: ZIP payloads carry no zlib header or trailer.
    z_stream zs{};
    if (const int rc = inflateInit2(&zs, -MAX_WBITS); rc != Z_OK) {
      throw ZipException(ZipError::decompressionFailed, base::categoryFromZlib(rc));
    }
    Bytes input;
    std::uint64_t fed = 0;
    std::uint64_t written = 0;
    bool ended = false;
    int failure = Z_OK;
    // An entry recorded as empty skips the loop altogether and is judged by the CRC-32 of no
    // bytes, which is 0.
    while (!ended && written < out.size()) {
      // Refilled only once zlib has consumed the last piece, because next_in points into `input`.
      if (zs.avail_in == 0) {
        // Compressed data that runs out early leaves `written` short, which is reported as
        // malformed after the loop.
        if (fed == entry.compressedSize) break;
        const std::uint64_t piece = std::min<std::uint64_t>(entry.compressedSize - fed, kStreamStep);
        input.resize(static_cast<std::size_t>(piece));
        if (!data_->readAt(payloadStart + fed, input)) break;
        fed += piece;
        zs.next_in = input.data();
        zs.avail_in = static_cast<uInt>(piece);
      }
      // avail_out is a 32-bit count, so a larger output is filled over several rounds.
      const std::uint64_t room = std::min<std::uint64_t>(out.size() - written, UINT_MAX);
      zs.next_out = out.data() + written;
      zs.avail_out = static_cast<uInt>(room);
      const int rc = ::inflate(&zs, Z_NO_FLUSH);
      // Whatever zlib left of the room offered was not written: 1,000 offered with 200 left adds
      // 800.
      written += room - zs.avail_out;
      if (rc == Z_STREAM_END) {
        ended = true;
      } else if (rc != Z_OK) {
        failure = rc;
        break;
      }
    }
    // The breaks above all lead here, so the decoder state is released before any length error is
    // thrown.
    inflateEnd(&zs);
    // With no zlib error recorded, the stream ended early, ran out of input or could not be read:
    // malformed. Otherwise zlib's code picks the category.
    if (written != out.size()) {
      throw ZipException(ZipError::decompressionFailed,
                         failure == Z_OK ? base::ErrorCategory::malformed : base::categoryFromZlib(failure));
    }
  }
  uLong crc = crc32_z(0L, Z_NULL, 0);
  // crc32_z takes a size_t length, so the output goes through in one call whatever its size.
  crc = crc32_z(crc, out.data(), out.size());
  // Covers stored and inflated entries alike; the bytes are returned only when they match. uLong
  // can be wider than 32 bits, hence the cast.
  if (static_cast<std::uint32_t>(crc) != entry.crc32) fail(ZipError::decompressionFailed);
  return out;
}

}  // namespace tarnwick::codec
