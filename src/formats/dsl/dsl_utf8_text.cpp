#include "formats/dsl/dsl_utf8_text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "formats/dsl/dsl_cards.h"
#include "formats/dsl/dsl_error.h"
#include "formats/dsl/dsl_text_decoder.h"
#include "text/decode.h"

namespace tarnwick::dsl {
namespace {

// Bytes read by one positioned read, then checked while they are still in the cache.
constexpr std::size_t kReadPart = 512 << 10;
// Bytes checked at a time elsewhere; a piece ends just after a line feed.
constexpr std::size_t kCheckPiece = 4 << 20;
// Threads that read or check at once, the calling one included.
constexpr std::size_t kMaxCheckWorkers = 8;

std::size_t workersFor(const dict::OpenContext& context, std::size_t jobs) {
  const std::size_t available = context.pool != nullptr ? context.pool->threadCount() + 1 : 1;
  return std::max<std::size_t>(1, std::min({available, kMaxCheckWorkers, jobs}));
}

// A stretch of the buffer checked as one: it ends just after a line feed (or between two
// characters of a line too long to check whole, or at the end), so CR LF pairs and everything
// NFC could combine stay inside it.
struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool invalid = false;
  std::size_t size = 0;              // bytes of the piece's text, now at `begin`
  std::optional<std::string> grown;  // the piece's text when it is longer than its bytes
  // Where its lines that begin with neither a space nor a tab start, from the piece's start
  // (appendLineStarts), found while the piece is in the cache; nothing when there are too many.
  std::vector<std::uint32_t> starts;
  bool startsKnown = false;
};

// Line starts kept per byte of text at most: beyond it (a text of mostly tiny headword lines)
// the cards are found by reading the text instead, so the list never costs more than an eighth
// of the text.
constexpr std::size_t kBytesPerLineStart = 32;

void findStarts(const char* at, Piece& piece) {
  piece.startsKnown = appendLineStarts(std::string_view(at, piece.size), 0, piece.size, 0,
                                       piece.size / kBytesPerLineStart + 64, piece.starts);
}

// Pieces of [begin, end): each ends just after a line feed at or past kCheckPiece bytes from
// its start, or between two characters when no line feed comes within kLongLineBytes (a line
// too long to check whole, cut as DSLTextDecoder cuts it), or at `end`.
void cutPieces(const char* data, std::size_t begin, std::size_t end, std::vector<Piece>& out) {
  std::size_t pos = begin;
  while (pos < end) {
    std::size_t cut = end;
    if (end - pos > kCheckPiece) {
      const std::size_t from = pos + kCheckPiece - 1;
      const std::size_t reach = std::min(end - from, kLongLineBytes);
      const void* lf = std::memchr(data + from, '\n', reach);
      if (lf != nullptr) {
        cut = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
      } else if (from + reach < end) {
        cut = pos + kCheckPiece;
        while (cut > pos + 1 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80) --cut;
      }
    }
    out.push_back(Piece{pos, cut});
    pos = cut;
  }
}

// Checks one piece where it lies: valid NFC text keeps its bytes (CR LF made LF in place); a
// piece that is not NFC is decoded and written back when it is no longer than its bytes.
void checkPiece(char* data, Piece& piece) {
  char* const at = data + piece.begin;
  const std::size_t length = piece.end - piece.begin;
  switch (text::checkUtf8(std::string_view(at, length))) {
    case text::Utf8Check::invalid:
      piece.invalid = true;
      return;
    case text::Utf8Check::nfc:
      piece.size = dropCrBeforeLf(at, length);
      findStarts(at, piece);
      return;
    case text::Utf8Check::notNfc:
      break;
  }
  std::optional<std::string> decoded = text::decodeUtf8Strict(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(at), length));
  if (!decoded) {
    piece.invalid = true;
    return;
  }
  decoded->resize(dropCrBeforeLf(decoded->data(), decoded->size()));
  if (decoded->size() <= length) {
    std::memcpy(at, decoded->data(), decoded->size());
    piece.size = decoded->size();
    findStarts(at, piece);
  } else {
    piece.grown = std::move(decoded);
  }
}

// The text from checked pieces that cover the buffer in order, with its line starts when every
// piece found them.
Utf8Text assemble(const std::filesystem::path& url, std::unique_ptr<char[]> buffer,
                  std::vector<Piece>& pieces, DSLEncoding encoding) {
  std::uint64_t total = 0;
  bool grew = false;
  bool startsKnown = true;
  std::size_t startCount = 0;
  for (const Piece& piece : pieces) {
    if (piece.invalid) throw DSLError::encodingFailure(encoding, url);
    total += piece.grown ? piece.grown->size() : piece.size;
    grew = grew || piece.grown.has_value();
    startsKnown = startsKnown && piece.startsKnown;
    startCount += piece.starts.size() + 1;
  }
  if (total > kMaxDSLTextBytes) throw DSLError::fileNotReadable(url, base::ErrorCategory::tooLarge);
  char* const data = buffer.get();
  if (grew) {
    // Rare: some piece's NFC form is longer than its bytes. The text is assembled once.
    std::string text;
    text.reserve(static_cast<std::size_t>(total));
    for (const Piece& piece : pieces) {
      if (piece.grown) {
        text += *piece.grown;
      } else {
        text.append(data + piece.begin, piece.size);
      }
    }
    buffer.reset();
    return {std::make_shared<const DSLText>(std::move(text)), std::nullopt};
  }
  // Pieces that shrank (CR LF made LF, or normalised shorter) leave gaps: the text moves up
  // over them in order, each piece only ever towards the start. The line starts follow: those
  // inside each piece, and the start of a piece after a line feed that ended the one before.
  std::optional<std::vector<std::uint32_t>> starts;
  if (startsKnown) starts.emplace().reserve(startCount);
  std::size_t write = 0;
  for (Piece& piece : pieces) {
    if (write != piece.begin) std::memmove(data + write, data + piece.begin, piece.size);
    if (starts) {
      if (write > 0 && data[write - 1] == '\n' && piece.size > 0 && data[write] != ' ' &&
          data[write] != '\t') {
        starts->push_back(static_cast<std::uint32_t>(write));
      }
      for (const std::uint32_t at : piece.starts) starts->push_back(static_cast<std::uint32_t>(write + at));
    }
    std::vector<std::uint32_t>().swap(piece.starts);
    write += piece.size;
  }
  return {std::make_shared<const DSLText>(std::move(buffer), write), std::move(starts)};
}

}  // namespace

Utf8Text readUtf8Text(const std::filesystem::path& url, const codec::ByteSource& source, std::uint64_t offset,
                      std::uint64_t size, std::uint64_t fileSize, DSLEncoding encoding,
                      const dict::OpenContext& context) {
  if (size > kMaxDSLTextBytes) throw DSLError::fileNotReadable(url, base::ErrorCategory::tooLarge);
  if (offset > source.size() || size > source.size() - offset) {
    throw DSLError::fileNotReadable(url, base::ErrorCategory::unreadable, nullptr, offset);
  }
  const auto length = static_cast<std::size_t>(size);
  // Uninitialised on purpose: every byte is written by a read before it is looked at.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[std::max<std::size_t>(length, 1)]);
  if (!buffer) return {};
  char* const data = buffer.get();

  // Each part is read, then the lines that lie wholly inside it (after its first line feed, up
  // to just after its last) are checked at once. The seams between parts — from just after one
  // part's last line feed to just after the next line feed — are checked afterwards.
  struct Part {
    std::size_t innerBegin = std::string::npos;
    std::size_t innerEnd = std::string::npos;
    Piece inner;
  };
  const std::size_t partCount = std::max<std::size_t>(1, (length + kReadPart - 1) / kReadPart);
  std::vector<Part> parts(partCount);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<std::uint64_t> done{0};
  std::uint64_t reported = 0;  // on the calling thread only
  context.parallelFor(
      partCount,
      [&](std::size_t i) {
        context.throwIfCancelled();
        const std::size_t from = std::min(length, i * kReadPart);
        const std::size_t count = std::min(kReadPart, length - from);
        if (!source.readAt(offset + from,
                           std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data + from), count))) {
          throw DSLError::fileNotReadable(url, base::ErrorCategory::unreadable, nullptr, offset + from);
        }
        Part& part = parts[i];
        if (i == 0) {
          part.innerBegin = 0;
        } else if (const void* lf = std::memchr(data + from, '\n', count)) {
          part.innerBegin = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
        }
        if (i + 1 == partCount) {
          part.innerEnd = from + count;
        } else if (const void* lf = ::memrchr(data + from, '\n', count)) {
          part.innerEnd = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
        }
        if (part.innerBegin != std::string::npos && part.innerEnd != std::string::npos &&
            part.innerBegin < part.innerEnd) {
          part.inner = Piece{part.innerBegin, part.innerEnd};
          checkPiece(data, part.inner);
        }
        const std::uint64_t total = done.fetch_add(count) + count;
        if (std::this_thread::get_id() == caller) {
          reported = total;
          context.report(static_cast<std::int64_t>(offset + total), static_cast<std::int64_t>(fileSize));
        }
      },
      workersFor(context, partCount));
  if (reported < size)
    context.report(static_cast<std::int64_t>(offset + size), static_cast<std::int64_t>(fileSize));

  // Every piece in order: the seams (cut like any other text) and the parts' inner pieces.
  std::vector<Piece> pieces;
  std::vector<std::size_t> seams;  // indices of the pieces still to check
  std::size_t pos = 0;
  for (Part& part : parts) {
    if (part.innerBegin == std::string::npos || part.innerEnd == std::string::npos ||
        part.innerBegin > part.innerEnd) {
      continue;  // no line feed here (or only one): the part lies in a seam
    }
    const std::size_t before = pieces.size();
    cutPieces(data, pos, part.innerBegin, pieces);
    for (std::size_t k = before; k < pieces.size(); ++k) seams.push_back(k);
    if (part.innerBegin < part.innerEnd) pieces.push_back(std::move(part.inner));
    pos = part.innerEnd;
  }
  const std::size_t before = pieces.size();
  cutPieces(data, pos, length, pieces);
  for (std::size_t k = before; k < pieces.size(); ++k) seams.push_back(k);
  parts = {};
  context.parallelFor(
      seams.size(),
      [&](std::size_t k) {
        context.throwIfCancelled();
        checkPiece(data, pieces[seams[k]]);
      },
      workersFor(context, seams.size()));
  context.throwIfCancelled();
  return assemble(url, std::move(buffer), pieces, encoding);
}

Utf8Text utf8TextInPlace(const std::filesystem::path& url, std::unique_ptr<char[]> buffer, std::size_t size,
                         DSLEncoding encoding, const dict::OpenContext& context) {
  char* const data = buffer.get();
  std::vector<Piece> pieces;
  cutPieces(data, 0, size, pieces);
  context.parallelFor(
      pieces.size(),
      [&](std::size_t i) {
        context.throwIfCancelled();
        checkPiece(data, pieces[i]);
      },
      workersFor(context, pieces.size()));
  context.throwIfCancelled();
  return assemble(url, std::move(buffer), pieces, encoding);
}

}  // namespace tarnwick::dsl
