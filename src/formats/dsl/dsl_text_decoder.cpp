#include "formats/dsl/dsl_text_decoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "formats/dsl/dsl_error.h"
#include "text/decode.h"

namespace tarnwick::dsl {
namespace {

// Bytes decoded per call into the text layer.
constexpr std::size_t kPieceBytes = 1 << 20;
// Threads that decode pieces at once, this one included.
constexpr std::size_t kMaxWorkers = 8;

}  // namespace

// Eight bytes at a time: a word without a CR moves whole, and a word with one moves up to its
// first CR.
std::size_t dropCrBeforeLf(char* data, std::size_t size) {
  const void* firstCr = std::memchr(data, '\r', size);
  if (!firstCr) return size;
  std::size_t read = static_cast<std::size_t>(static_cast<const char*>(firstCr) - data);
  std::size_t write = read;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    while (read + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + read, 8);
      const std::uint64_t x = word ^ (kOnes * '\r');
      // The lowest flagged byte is exactly the first CR (later flags may be false).
      const std::uint64_t crs = (x - kOnes) & ~x & kHighs;
      const std::size_t keep = crs == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(crs)) / 8;
      // Storing the whole word at `write` (<= read) overwrites only bytes already consumed
      // when the gap is a word or more; else only the kept bytes move.
      if (read - write >= 8 || crs == 0) {
        std::memcpy(data + write, &word, 8);
      } else {
        std::memmove(data + write, data + read, keep);
      }
      read += keep;
      write += keep;
      if (crs == 0) continue;
      // data[read] is a CR; it stays unless an LF follows.
      if (read + 1 >= size || data[read + 1] != '\n') data[write++] = '\r';
      ++read;
    }
  }
  for (; read < size; ++read) {
    if (data[read] == '\r' && read + 1 < size && data[read + 1] == '\n') continue;
    data[write++] = data[read];
  }
  return write;
}

DSLTextDecoder::DSLTextDecoder(std::filesystem::path url, std::uint64_t expectedBytes, std::size_t longLine,
                               const dict::OpenContext* context)
    : url_(std::move(url)),
      context_(context),
      expectedBytes_(expectedBytes),
      longLine_(std::max(longLine, 2 * kPieceBytes)) {}

void DSLTextDecoder::startWith(std::span<const std::uint8_t> head) {
  encoding_ = detectEncoding(head);
  encodingKnown_ = true;
  unit_ = (encoding_ == DSLEncoding::utf16LE || encoding_ == DSLEncoding::utf16BE) ? 2 : 1;
  const std::uint64_t body = expectedBytes_ > bomSize(encoding_) ? expectedBytes_ - bomSize(encoding_) : 0;
  // UTF-16 code units become at most 3 UTF-8 bytes each. Untouched capacity costs no memory.
  const std::uint64_t reserve = std::min<std::uint64_t>(unit_ == 2 ? body / 2 * 3 : body, kMaxDSLTextBytes);
  try {
    text_.reserve(static_cast<std::size_t>(reserve));
  } catch (const std::bad_alloc&) {
    // Not that much address space at once: the text grows as it is decoded instead.
  }
}

void DSLTextDecoder::feed(std::span<const std::uint8_t> bytes) {
  byteSize_ += bytes.size();
  if (!encodingKnown_) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() < 3) return;
    startWith(pending_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bomSize(encoding_)));
    const std::size_t used = process(pending_, false);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return;
  }
  if (!pending_.empty()) {
    // pending_ holds no line feed: complete its line from the new bytes first.
    std::size_t cut = std::string::npos;
    if (unit_ == 2 && pending_.size() % 2 == 1 && !bytes.empty()) {
      const bool lf = encoding_ == DSLEncoding::utf16LE ? (pending_.back() == 0x0A && bytes[0] == 0x00)
                                                        : (pending_.back() == 0x00 && bytes[0] == 0x0A);
      if (lf) cut = 1;
    }
    if (cut == std::string::npos) {
      const std::size_t skew = unit_ == 2 ? pending_.size() % 2 : 0;
      if (skew == 0) {
        cut = firstBoundary(bytes, 0);
      } else if (bytes.size() > 1) {
        // The new bytes continue a half code unit; look at whole units after it.
        const std::size_t inner = firstBoundary(bytes.subspan(1), 0);
        cut = inner == std::string::npos ? inner : inner + 1;
      }
    }
    if (cut == std::string::npos) {
      pending_.insert(pending_.end(), bytes.begin(), bytes.end());
      if (pending_.size() >= longLine_) {
        const std::size_t used = process(pending_, false);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
      }
      return;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    decodePiece(pending_);
    pending_.clear();
    bytes = bytes.subspan(cut);
  }
  const std::size_t used = process(bytes, false);
  pending_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
}

std::string DSLTextDecoder::finish() {
  if (!encodingKnown_) {
    startWith(pending_);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bomSize(encoding_)));
  }
  process(pending_, true);
  pending_.clear();
  pending_.shrink_to_fit();
  return std::move(text_);
}

// Decodes whole lines of `data` in pieces of about kPieceBytes; returns the bytes used. With
// `final`, everything is used.
std::size_t DSLTextDecoder::process(std::span<const std::uint8_t> data, bool final) {
  std::vector<std::span<const std::uint8_t>> pieces;
  std::size_t pos = 0;
  while (pos < data.size()) {
    const auto rest = data.subspan(pos);
    std::size_t cut = 0;
    if (rest.size() > kPieceBytes) {
      cut = lastBoundary(rest, kPieceBytes);
      if (cut == 0) {
        const std::size_t after = firstBoundary(rest.first(std::min(rest.size(), longLine_)), kPieceBytes);
        if (after != std::string::npos) {
          cut = after;
        } else if (rest.size() >= longLine_) {
          cut = codePointCut(rest, kPieceBytes);  // a line too long to decode whole
        } else {
          cut = final ? rest.size() : 0;
        }
      }
    } else {
      cut = final ? rest.size() : lastBoundary(rest, rest.size());
    }
    if (cut == 0) break;
    pieces.push_back(rest.first(cut));
    pos += cut;
  }
  decodePieces(pieces);
  return pos;
}

// Position just after the last line feed that ends before `limit`, or 0.
std::size_t DSLTextDecoder::lastBoundary(std::span<const std::uint8_t> data, std::size_t limit) const {
  if (unit_ == 1) {
    const void* hit = memrchr(data.data(), '\n', limit);
    return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data()) + 1 : 0;
  }
  const bool le = encoding_ == DSLEncoding::utf16LE;
  for (std::size_t i = limit & ~std::size_t{1}; i >= 2; i -= 2) {
    const std::uint8_t a = data[i - 2], b = data[i - 1];
    if (le ? (a == 0x0A && b == 0x00) : (a == 0x00 && b == 0x0A)) return i;
  }
  return 0;
}

// A position at or before `at` (0 < at < data.size()) that does not split a character.
std::size_t DSLTextDecoder::codePointCut(std::span<const std::uint8_t> data, std::size_t at) const {
  std::size_t p = at;
  if (unit_ == 1) {
    while (p > 0 && (data[p] & 0xC0) == 0x80) --p;
  } else {
    p &= ~std::size_t{1};
    if (p >= 2) {
      const unsigned unit = encoding_ == DSLEncoding::utf16LE ? (data[p - 2] | (data[p - 1] << 8))
                                                             : ((data[p - 2] << 8) | data[p - 1]);
      if (unit >= 0xD800 && unit <= 0xDBFF) p -= 2;  // keep a surrogate pair together
    }
  }
  return p > 0 ? p : at;
}

// Position just after the first line feed at or after `from` (a code unit boundary), or npos.
std::size_t DSLTextDecoder::firstBoundary(std::span<const std::uint8_t> data, std::size_t from) const {
  if (unit_ == 1) {
    if (from >= data.size()) return std::string::npos;
    const void* hit = std::memchr(data.data() + from, '\n', data.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data()) + 1
               : std::string::npos;
  }
  const bool le = encoding_ == DSLEncoding::utf16LE;
  for (std::size_t i = from; i + 1 < data.size(); i += 2) {
    const std::uint8_t a = data[i], b = data[i + 1];
    if (le ? (a == 0x0A && b == 0x00) : (a == 0x00 && b == 0x0A)) return i + 2;
  }
  return std::string::npos;
}

// One piece to text with every CR LF pair made one LF; nothing when the bytes are invalid.
std::optional<std::string> DSLTextDecoder::decodeOne(std::span<const std::uint8_t> piece) const {
  std::optional<std::string> decoded;
  switch (encoding_) {
    case DSLEncoding::utf8:
    case DSLEncoding::utf8WithBOM: decoded = text::decodeUtf8Strict(piece); break;
    case DSLEncoding::utf16LE: decoded = text::decodeUtf16Strict(piece, text::Utf16Order::littleEndian); break;
    case DSLEncoding::utf16BE: decoded = text::decodeUtf16Strict(piece, text::Utf16Order::bigEndian); break;
  }
  if (!decoded) return decoded;
  std::string& s = *decoded;
  s.resize(dropCrBeforeLf(s.data(), s.size()));
  return decoded;
}

void DSLTextDecoder::append(const std::string& piece) {
  if (piece.size() > kMaxDSLTextBytes - text_.size()) {
    throw DSLError::fileNotReadable(url_, base::ErrorCategory::tooLarge);
  }
  text_ += piece;
}

void DSLTextDecoder::decodePiece(std::span<const std::uint8_t> piece) {
  if (piece.empty()) return;
  auto decoded = decodeOne(piece);
  if (!decoded) throw DSLError::encodingFailure(encoding_, url_);
  append(*decoded);
}

// Pieces end at line feeds, so they decode independently: several at once on the opening
// context's pool, appended in order.
void DSLTextDecoder::decodePieces(const std::vector<std::span<const std::uint8_t>>& pieces) {
  if (context_ != nullptr) context_->throwIfCancelled();
  const std::size_t available =
      context_ != nullptr && context_->pool != nullptr ? context_->pool->threadCount() + 1 : 1;
  const std::size_t workers = std::min<std::size_t>({pieces.size(), available, kMaxWorkers});
  if (workers <= 1) {
    for (const auto& piece : pieces) decodePiece(piece);
    return;
  }
  std::vector<std::optional<std::string>> decoded(pieces.size());
  context_->parallelFor(
      pieces.size(), [&](std::size_t i) { decoded[i] = decodeOne(pieces[i]); }, workers);
  std::size_t total = 0;
  for (const auto& piece : decoded) {
    if (!piece) throw DSLError::encodingFailure(encoding_, url_);
    if (piece->size() > kMaxDSLTextBytes - text_.size() - total) {
      throw DSLError::fileNotReadable(url_, base::ErrorCategory::tooLarge);
    }
    total += piece->size();
  }
  prefault(total, workers);
  for (auto& piece : decoded) {
    append(*piece);
    std::string().swap(*piece);
  }
}

// Faults in the reserved pages that the next `bytes` of text will fill, on several threads at
// once: the first write to a fresh page is otherwise most of the cost of appending, and it is
// paid here in parallel instead of by one thread. Only a hint; the contents do not change.
void DSLTextDecoder::prefault(std::size_t bytes, std::size_t workers) const {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kSlice = 1 << 20;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize <= 0 || bytes < 4 * kSlice || bytes > text_.capacity() - text_.size()) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  const auto start = reinterpret_cast<std::uintptr_t>(text_.data() + text_.size());
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + bytes) & ~(page - 1);
  if (last <= first) return;
  const std::uintptr_t slices = (last - first + kSlice - 1) / kSlice;
  context_->parallelFor(
      static_cast<std::size_t>(slices),
      [&](std::size_t i) {
        const std::uintptr_t from = first + i * kSlice;
        const std::uintptr_t to = std::min(last, from + kSlice);
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
      },
      workers);
#else
  (void)bytes;
  (void)workers;
#endif
}

}  // namespace tarnwick::dsl
