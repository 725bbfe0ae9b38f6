// A whole gzip member read from a file in steps: the text of a `.dict.dz` that is an ordinary
// gzip file rather than dictzip, which a reader keeps in memory.
//
// The file is never read whole and the text never grows past what it may hold. The member is
// inflated twice: the first pass keeps nothing (a 256 KiB input piece and a 256 KiB scratch
// buffer) and only counts, so a file that inflates past its bound — a decompression bomb: a few
// megabytes of gzip that are gigabytes of zeros — is refused after at most `maxOutput` bytes of
// work and with no more memory than that; the second pass writes the text, at most `keep` bytes
// of it, into one buffer allocated at its final size. Between steps both passes look at the
// caller's stop token.
//
// The bound a file may inflate to: at most kMaxTextRatio times its own size, at least
// kMinTextAllowance whatever the size, never more than kMaxGzipMember. The ratio only stops the
// obvious bomb cheaply; what passes it is bounded by memory (the 1 GiB cap, kInflationBudget). The same bound holds all along the way for the compressed bytes the member has
// consumed so far, so padding after the member does not raise it and a bomb stops early; bytes
// after the member's trailer are damage. A reader that knows how much of the text its index
// addresses keeps only that much.
//
// Thread-safe: any number of members may inflate at once. The memory the passes hold (buffers,
// decoder state and the kept text while it is written) is counted process-wide
// (inflationMemory) and shares one budget (kInflationBudget): an inflation whose memory would
// take the count past it waits, cancellably, until others give theirs back, and one that alone
// needs more than the budget is refused with a reason that names it.
#pragma once

#include <cstdint>
#include <stop_token>

#include "codec/bytes.h"
#include "codec/limits.h"

namespace tarnwick::codec {

class ByteSource;

// A file may inflate to at most this many times its size … The one line for every container that
// holds text (a gzip member, dictzip, a BGL block stream, XDXF, DSL, and the zlib units of Sdict,
// MDict and Apple), above every honest text with a margin: the dictionaries Debian ships compress
// two to six times, template-heavy ones (an article of one sense block of markup repeated) up to
// about 210 times in one gzip member and 125 in dictzip. Below the bombs: zeros inflate about
// 1,030 times (740 in dictzip), one long entry repeated 600 to 900 times; one short entry
// repeated, about 340 in gzip, passes it in dictzip (250) and is held to memory like any text,
// as is any bomb written at zlib's fast levels (160 to 230 times).
// (bench/README.md, "Honest compressible texts and bombs".)
inline constexpr std::uint64_t kMaxTextRatio = 300;
// An index (sorted words and their numbers) compresses less than any text: the gzip indexes of
// real dictionaries, two and a half times at most. One may inflate to this many times its size.
inline constexpr std::uint64_t kMaxIndexRatio = 10;
// … and always to this many bytes (a small file of very repetitive text): 16 MiB.
inline constexpr std::uint64_t kMinTextAllowance = 16'777'216;

// What all whole-member inflations of the process may hold at once: 512 MiB.
inline constexpr std::uint64_t kInflationBudget = 536'870'912;

struct GzipMemberLimits {
  // The text may be at most this long: a longer one fails (GzipException decompressionFailed,
  // malformed when the bound came from the ratio, tooLarge when it is the 1 GiB cap or a cap of
  // the caller's own below what the ratio allows).
  std::uint64_t maxOutput = kMaxGzipMember;
  // Only the first `keep` bytes of the text are kept (what an index can address); the rest is
  // counted, not held.
  std::uint64_t keep = kMaxGzipMember;
  // Asked between steps: base::OperationCancelled once it is stopped.
  std::stop_token stop;
  // How many times the compressed bytes consumed so far the text may be (kMaxIndexRatio for an
  // index), past the 16 MiB allowance.
  std::uint64_t ratio = kMaxTextRatio;
};

struct GzipMemberText {
  Bytes kept;              // the text's first min(size, keep) bytes
  std::uint64_t size = 0;  // the whole text's length
};

namespace Gzip {

// The most a gzip file of `compressedSize` bytes may inflate to (the ratio, the allowance and the
// cap above).
std::uint64_t plausibleTextSize(std::uint64_t compressedSize, std::uint64_t ratio = kMaxTextRatio) noexcept;

// The first member of the gzip file `source`, inflated in steps under `limits`. A wrong or missing
// trailer is only logged (as Gzip::decompress does). Throws GzipException: malformedHeader (not a
// gzip header), decompressionFailed (damaged or cut DEFLATE data, a text over the bound or past
// what its compressed bytes can plausibly hold, bytes after the member, the file changing between
// the passes: malformed; a text over the 1 GiB cap or the budget: tooLarge; what() says which);
// base::OperationCancelled (also while it waits for the budget).
GzipMemberText inflateMember(const ByteSource& source, const GzipMemberLimits& limits);

// The bytes whole-member inflations hold right now, and the most they have held at once since
// the last resetInflationPeak().
struct InflationMemory {
  std::uint64_t held = 0;
  std::uint64_t peak = 0;
};
InflationMemory inflationMemory() noexcept;
void resetInflationPeak() noexcept;

// Sets the budget all inflations share (kInflationBudget unless set); the one before. For tests.
std::uint64_t setInflationBudget(std::uint64_t bytes) noexcept;

}  // namespace Gzip
}  // namespace tarnwick::codec
