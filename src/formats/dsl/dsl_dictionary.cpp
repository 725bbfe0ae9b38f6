#include "formats/dsl/dsl_dictionary.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/memory_budget.h"
#include "codec/data_store.h"
#include "codec/dictzip.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
#include "codec/opening_map.h"
#include "formats/dsl/dsl_text_decoder.h"
#include "formats/dsl/dsl_utf8_text.h"

namespace tarnwick::dsl {
namespace {

// Bytes read per call from a plain file that cannot be mapped.
constexpr std::size_t kReadBlock = 16 << 20;
// Bytes of a mapped plain file handed to the decoder at a time.
constexpr std::size_t kMapStep = 32 << 20;
// Uncompressed bytes handed to the decoder at a time from a dictzip file.
constexpr std::int64_t kDictzipStep = 16 << 20;
// Threads that inflate a dictzip file's chunks at once, the calling one included.
constexpr std::size_t kMaxInflateThreads = 8;

struct Decoded {
  std::shared_ptr<const DSLText> text;
  DSLEncoding encoding;
  std::uint64_t byteSize;
  std::optional<std::vector<std::uint32_t>> lineStarts;
};

Decoded finish(DSLTextDecoder& decoder) {
  std::string text = decoder.finish();
  return {std::make_shared<const DSLText>(std::move(text)), decoder.encoding(), decoder.byteSize(),
          std::nullopt};
}

// How many threads parallel work may use: the pool's and the caller's, at most `cap`.
std::size_t threadsFor(const dict::OpenContext& context, std::size_t cap) {
  const std::size_t available = context.pool != nullptr ? context.pool->threadCount() + 1 : 1;
  return std::max<std::size_t>(1, std::min(available, cap));
}

// A dictzip file read chunk by chunk, so that only the text is ever held whole. Nothing when
// the file is not dictzip, or its trailer size disagrees with its chunk table, or a chunk does
// not inflate: the caller then decodes (and checks) the whole gzip member at once.
std::optional<Decoded> readDictzip(const std::filesystem::path& url,
                                   const std::shared_ptr<const codec::FileByteSource>& source,
                                   const dict::OpenContext& context) {
  const auto zip = codec::DictZip::open(source);
  if (!zip) return std::nullopt;
  const std::int64_t size = zip->uncompressedSize();
  const std::int64_t chunk = zip->chunkLength();
  const auto chunks = static_cast<std::int64_t>(zip->chunkCount());
  if (chunk <= 0 || chunks <= 0 || size <= (chunks - 1) * chunk || size > chunks * chunk) return std::nullopt;
  if (static_cast<std::uint64_t>(size) > codec::kMaxGzipMember) {
    throw DSLError::fileNotReadable(url, base::ErrorCategory::tooLarge);
  }
  // The text is held whole: it may be only as long as its compressed bytes can plausibly hold
  // (a dictzip table of a few megabytes can claim a gigabyte of zeros).
  if (static_cast<std::uint64_t>(size) > codec::Gzip::plausibleTextSize(zip->compressedEnd())) {
    const auto cause = std::make_exception_ptr(base::Error(
        base::ErrorCategory::malformed,
        fmt::format("dictzip: the text is said to be {} bytes, more than {} times its {} compressed bytes: not a "
                    "dictionary's text (a decompression bomb)",
                    size, codec::kMaxTextRatio, zip->compressedEnd())));
    throw DSLError::fileNotReadable(url, base::ErrorCategory::malformed, cause);
  }
  // UTF-8 (nearly every DSL file): the runs inflate straight into the buffer the text is kept
  // in, which is then checked in place. Otherwise the decoder is fed the runs in order.
  DSLEncoding encoding = DSLEncoding::utf8;
  try {
    encoding = detectEncoding(zip->read(0, std::min<std::int64_t>(size, 3)));
  } catch (const codec::DictZipException&) {
    return std::nullopt;
  }
  const auto bom = static_cast<std::int64_t>(bomSize(encoding));
  std::unique_ptr<char[]> buffer;
  if (encoding == DSLEncoding::utf8 || encoding == DSLEncoding::utf8WithBOM) {
    // Uninitialised on purpose: every byte is written by the runs before it is looked at.
    buffer.reset(new (std::nothrow) char[static_cast<std::size_t>(std::max<std::int64_t>(size - bom, 1))]);
  }
  std::optional<DSLTextDecoder> decoder;
  if (!buffer) decoder.emplace(url, static_cast<std::uint64_t>(size), kLongLineBytes, &context);

  const std::int64_t step = std::max<std::int64_t>(1, kDictzipStep / chunk) * chunk;
  // Each step's chunks inflate several at once, in runs of whole chunks.
  const auto workers = static_cast<std::int64_t>(threadsFor(context, kMaxInflateThreads));
  const std::int64_t run = std::max<std::int64_t>(1, step / chunk / workers) * chunk;
  for (std::int64_t offset = 0; offset < size; offset += step) {
    context.throwIfCancelled();
    const std::int64_t length = std::min(step, size - offset);
    const auto runs = static_cast<std::size_t>((length + run - 1) / run);
    std::vector<codec::DecodedBytes> pieces(buffer ? 0 : runs);
    bool failed = false;
    try {
      context.parallelFor(
          runs,
          [&](std::size_t i) {
            const std::int64_t from = offset + static_cast<std::int64_t>(i) * run;
            const std::int64_t to = std::min(from + run, offset + length);
            // Each chunk inflates straight to its place (in the text, or in the run's piece),
            // never through the block store's cache: the text is read once.
            if (!buffer) pieces[i] = codec::DecodedBytes(static_cast<std::size_t>(to - from));
            for (std::int64_t at = from; at < to; at += chunk) {
              const auto index = static_cast<std::size_t>(at / chunk);
              const std::int64_t n = std::min(chunk, to - at);
              if (zip->chunkSize(index) != n) throw codec::DictZipException(codec::DictZipError::outOfRange);
              if (!buffer || at >= bom) {
                std::uint8_t* target = buffer ? reinterpret_cast<std::uint8_t*>(buffer.get()) + (at - bom)
                                              : pieces[i].data() + (at - from);
                zip->inflateChunkInto(index, std::span<std::uint8_t>(target, static_cast<std::size_t>(n)));
                continue;
              }
              // The first chunk holds the byte-order mark, which the text leaves out.
              codec::DecodedBytes first(static_cast<std::size_t>(n));
              zip->inflateChunkInto(index, std::span<std::uint8_t>(first.data(), first.size()));
              if (n > bom) std::memcpy(buffer.get(), first.data() + bom, static_cast<std::size_t>(n - bom));
            }
          },
          static_cast<std::size_t>(workers));
    } catch (const codec::DictZipException&) {
      failed = true;
    }
    if (failed) return std::nullopt;
    for (codec::DecodedBytes& piece : pieces) {
      decoder->feed(piece.view());
      piece = codec::DecodedBytes();
    }
    context.report(offset + length, size);
  }
  if (!buffer) return finish(*decoder);
  Utf8Text text =
      utf8TextInPlace(url, std::move(buffer), static_cast<std::size_t>(size - bom), encoding, context);
  return Decoded{std::move(text.text), encoding, static_cast<std::uint64_t>(size),
                 std::move(text.lineStarts)};
}

}  // namespace

DSLDictionary::DSLDictionary(std::filesystem::path url, const dict::OpenContext& context) : url_(std::move(url)) {
  context.throwIfCancelled();
  std::shared_ptr<const codec::FileByteSource> source;
  try {
    source = codec::FileByteSource::open(url_);  // base::RegularFile: never blocks, regular files only
  } catch (const base::Error&) {
    throw DSLError::fileNotReadableFromCurrent(url_);
  }
  const std::uint64_t fileSize = source->size();
  fileStamp_ = FileStamp{fileSize, source->file().modificationTimeNs()};

  std::uint8_t magic[2] = {0, 0};
  const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, sizeof magic));
  if (!source->readAt(0, std::span<std::uint8_t>(magic, got))) throw DSLError::fileNotReadable(url_);

  if (codec::Gzip::hasMagic(codec::ByteView(magic, got))) {
    if (auto decoded = readDictzip(url_, source, context)) {
      finishOpening(std::move(decoded->text), decoded->encoding, decoded->byteSize);
      lineStarts_ = std::move(decoded->lineStarts);
      return;
    }
    // Other gzip data: the whole member, inflated in steps under the bound of what its compressed
    // bytes can plausibly hold (a bomb is refused within its first megabytes, never held).
    context.throwIfCancelled();
    codec::Bytes data;
    try {
      codec::GzipMemberLimits limits;
      limits.maxOutput = codec::Gzip::plausibleTextSize(fileSize);
      limits.stop = context.stop;
      data = codec::Gzip::inflateMember(*source, limits).kept;
    } catch (const base::Error&) {
      if (base::categoryOf(std::current_exception()) == base::ErrorCategory::cancelled) throw;
      throw DSLError::fileNotReadableFromCurrent(url_);
    }
    context.throwIfCancelled();
    // The text it decodes to counted against the library's memory budget before it is decoded
    // (at least half the bytes, for UTF-16): once the library keeps what it may, a further file
    // is refused here, not after a second copy of its text.
    const DSLEncoding encoding = detectEncoding(codec::view(data));
    const bool wide = encoding == DSLEncoding::utf16LE || encoding == DSLEncoding::utf16BE;
    base::MemoryCharge inflated;
    inflated.add(wide ? data.size() / 2 : data.size(), base::BudgetMeasure::memory);
    DSLTextDecoder decoder(url_, data.size(), kLongLineBytes, &context);
    decoder.feed(data);
    codec::Bytes().swap(data);
    std::string text = decoder.finish();
    context.report(static_cast<std::int64_t>(fileSize), static_cast<std::int64_t>(fileSize));
    finishOpening(std::move(text), decoder.encoding(), decoder.byteSize());
    return;
  }

  // Plain UTF-8 (nearly every DSL file): read straight into the buffer its text is kept in and
  // checked there.
  {
    std::uint8_t head[3] = {0, 0, 0};
    const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, sizeof head));
    if (!source->readAt(0, std::span<std::uint8_t>(head, headSize))) throw DSLError::fileNotReadable(url_);
    const DSLEncoding encoding = detectEncoding(std::span<const std::uint8_t>(head, headSize));
    if (encoding == DSLEncoding::utf8 || encoding == DSLEncoding::utf8WithBOM) {
      const std::uint64_t bom = bomSize(encoding);
      Utf8Text read = readUtf8Text(url_, *source, bom, fileSize - bom, fileSize, encoding, context);
      if (read.text) {
        finishOpening(std::move(read.text), encoding, fileSize);
        lineStarts_ = std::move(read.lineStarts);
        return;
      }
    }
  }

  // Plain UTF-16 (or UTF-8 too large to allocate at once): decoded straight from a map of the
  // file held only while it opens (no copy), or, where the file cannot be mapped, read block by
  // block. Only the decoded text is held whole.
  const auto total = static_cast<std::int64_t>(fileSize);
  DSLTextDecoder decoder(url_, fileSize, kLongLineBytes, &context);
  if (fileSize > 0) {
    const codec::OpeningMap map(url_, fileSize);
    if (map.ok()) {
      const codec::ByteView bytes = map.view();
      const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
      ::madvise(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), MADV_SEQUENTIAL);
      for (std::size_t offset = 0; offset < bytes.size(); offset += kMapStep) {
        context.throwIfCancelled();
        const auto step = bytes.subspan(offset, std::min(kMapStep, bytes.size() - offset));
        decoder.feed(step);
        // Pages already decoded leave this process's memory (the file keeps them cached).
        const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
        const auto end = (reinterpret_cast<std::uintptr_t>(step.data() + step.size())) & ~(pageSize - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
        context.report(static_cast<std::int64_t>(offset + step.size()), total);
      }
      std::string text = decoder.finish();
      finishOpening(std::move(text), decoder.encoding(), decoder.byteSize());
      return;
    }
  }
  std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(kReadBlock, fileSize)));
  for (std::uint64_t offset = 0; offset < fileSize;) {
    context.throwIfCancelled();
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), fileSize - offset));
    if (!source->readAt(offset, std::span<std::uint8_t>(block.data(), length))) {
      throw DSLError::fileNotReadable(url_, base::ErrorCategory::unreadable, nullptr, offset);
    }
    decoder.feed(std::span<const std::uint8_t>(block.data(), length));
    offset += length;
    context.report(static_cast<std::int64_t>(offset), total);
  }
  std::string text = decoder.finish();
  finishOpening(std::move(text), decoder.encoding(), decoder.byteSize());
}

DSLDictionary DSLDictionary::fromData(std::filesystem::path url, std::span<const std::uint8_t> data) {
  DSLDictionary d;
  d.url_ = std::move(url);
  codec::Bytes inflated;
  if (codec::Gzip::hasMagic(data)) {
    try {
      const codec::MemoryByteSource source(codec::Bytes(data.begin(), data.end()));
      codec::GzipMemberLimits limits;
      limits.maxOutput = codec::Gzip::plausibleTextSize(data.size());
      inflated = codec::Gzip::inflateMember(source, limits).kept;
    } catch (const codec::GzipException&) {
      throw DSLError::fileNotReadableFromCurrent(d.url_);
    }
    data = codec::view(inflated);
  }
  DSLTextDecoder decoder(d.url_, data.size());
  decoder.feed(data);
  std::string text = decoder.finish();
  d.finishOpening(std::move(text), decoder.encoding(), decoder.byteSize());
  return d;
}

void DSLDictionary::finishOpening(std::string text, DSLEncoding encoding, std::uint64_t byteSize) {
  finishOpening(std::make_shared<const DSLText>(std::move(text)), encoding, byteSize);
}

void DSLDictionary::finishOpening(std::shared_ptr<const DSLText> text, DSLEncoding encoding,
                                  std::uint64_t byteSize) {
  encoding_ = encoding;
  byteSize_ = static_cast<std::int64_t>(byteSize);
  auto [header, start] = DSLHeader::parse(text->view());
  header_ = std::move(header);
  contentStart_ = start;
  content_ = std::move(text);
}

std::optional<std::filesystem::path> DSLDictionary::discoverBundleURL(const std::filesystem::path& dictionaryURL) {
  std::filesystem::path base = dictionaryURL;
  std::string ext = base.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == ".dz") base.replace_extension();
  std::filesystem::path bundle = base;
  bundle += ".files.zip";
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(bundle, ec))) return bundle;
  return std::nullopt;
}

}  // namespace tarnwick::dsl
