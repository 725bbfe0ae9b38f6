// UTF-8 DSL data made its text where it lies, without decoding it into pieces and copying them.
//
// A plain UTF-8 file is read straight into the buffer its text is kept in (sized once, never
// zero-filled, filled by several positioned reads at once on the opening context's pool, so the
// pages of the fresh buffer are faulted in on several cores), then checked in place, a piece at a
// time on the pool: valid UTF-8 that is already NFC stays as it is, CR LF pairs become LF in
// place, and only a piece that is not NFC is decoded into a string of its own and copied back.
// Each part is checked by the worker that read it, while it is in the cache; the lines that
// straddle two parts are checked after all parts are read. The same pass lists where the lines
// that begin with neither a space nor a tab start, so that indexing never reads the bodies.
// The text is byte for byte what DSLTextDecoder gives for the same bytes.
//
// The file is never mapped: a file truncated while it is read reads short, which is an error,
// not a signal. Memory: the buffer, the line starts (at most one per 32 bytes of text, else
// none are kept), plus the few pieces that need normalising; a piece that
// grows when normalised (rare: most normalising shortens text) makes the whole text be copied
// once into a string.
// Errors: DSLError — fileNotReadable (unreadable, with the offset, when the file reads short;
// tooLarge when the text would reach 4 GiB) and encodingFailure (the bytes are not UTF-8) — and
// base::OperationCancelled (checked by every read and every piece). Progress is reported on the
// calling thread in bytes of the file read, with the file's size as the total.
// Threading: blocking; call from the pool (the calling thread takes part in the work).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "codec/data_store.h"
#include "dict/open_context.h"
#include "formats/dsl/dsl_encoding.h"
#include "formats/dsl/dsl_text.h"

namespace tarnwick::dsl {

// The text, and where its lines that begin with neither a space nor a tab start (every
// position after a line feed that holds neither; see appendLineStarts in dsl_cards.h), found
// while each piece was in the cache. No line starts when some piece had too many (more than one
// in 32 bytes) or grew.
struct Utf8Text {
  std::shared_ptr<const DSLText> text;
  std::optional<std::vector<std::uint32_t>> lineStarts;
};

// The text of the `size` bytes at `offset` of `source` (a plain file's bytes after its
// byte-order mark; `encoding` is utf8 or utf8WithBOM, for errors). `fileSize` is the total
// reported as progress. No text when the buffer cannot be allocated (the caller decodes in
// pieces instead).
Utf8Text readUtf8Text(const std::filesystem::path& url, const codec::ByteSource& source, std::uint64_t offset,
                      std::uint64_t size, std::uint64_t fileSize, DSLEncoding encoding,
                      const dict::OpenContext& context);

// buffer[0, size) (UTF-8 without its byte-order mark, inflated from a dictzip file, say) made
// the text in place, a piece at a time on the pool, as above.
Utf8Text utf8TextInPlace(const std::filesystem::path& url, std::unique_ptr<char[]> buffer, std::size_t size,
                         DSLEncoding encoding, const dict::OpenContext& context);

}  // namespace tarnwick::dsl
