#include "formats/dsl/dsl_dictionary.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "codec/data_store.h"
#include "codec/dictzip.h"
#include "codec/gzip.h"
#include "codec/opening_map.h"
#include "formats/dsl/dsl_text_decoder.h"

namespace tarnwick::dsl {
namespace {

// Bytes read per call from a plain file.
constexpr std::size_t kReadBlock = 16 << 20;
// Bytes of a mapped plain file handed to the decoder at a time.
constexpr std::size_t kMapStep = 32 << 20;

class FileHandle {
 public:
  explicit FileHandle(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const noexcept { return fd_; }

 private:
  int fd_;
};

// Reads up to `size` bytes at `offset`; false on a read error.
bool readAt(int fd, std::uint8_t* out, std::size_t size, std::uint64_t offset, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Uncompressed bytes handed to the decoder at a time from a dictzip file.
constexpr std::int64_t kDictzipStep = 16 << 20;
// Threads that inflate a dictzip file's chunks at once, this one included.
constexpr unsigned kMaxInflateThreads = 8;

struct Decoded {
  std::string text;
  DSLEncoding encoding;
  std::uint64_t byteSize;
};

Decoded finish(DSLTextDecoder& decoder) {
  std::string text = decoder.finish();
  return {std::move(text), decoder.encoding(), decoder.byteSize()};
}

// A dictzip file read chunk by chunk, so that only the text is ever held whole. Nothing when
// the file is not dictzip, or its trailer size disagrees with its chunk table, or a chunk does
// not inflate: the caller then decodes (and checks) the whole gzip member at once.
std::optional<Decoded> readDictzip(const std::filesystem::path& url) {
  const auto source = codec::FileByteSource::tryOpen(url);
  if (!source) return std::nullopt;
  const auto zip = codec::DictZip::open(source);
  if (!zip) return std::nullopt;
  const std::int64_t size = zip->uncompressedSize();
  const std::int64_t chunk = zip->chunkLength();
  const auto chunks = static_cast<std::int64_t>(zip->chunkCount());
  if (chunk <= 0 || chunks <= 0 || size <= (chunks - 1) * chunk || size > chunks * chunk) return std::nullopt;
  if (static_cast<std::uint64_t>(size) > codec::kMaxGzipMember) throw DSLError::fileNotReadable(url);
  DSLTextDecoder decoder(url, static_cast<std::uint64_t>(size));
  const std::int64_t step = std::max<std::int64_t>(1, kDictzipStep / chunk) * chunk;
  // Each step's chunks inflate on several threads at once, in runs of whole chunks; the
  // decoder is fed the runs in order.
  const auto workers = static_cast<std::int64_t>(
      std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), kMaxInflateThreads));
  const std::int64_t run = std::max<std::int64_t>(1, step / chunk / workers) * chunk;
  for (std::int64_t offset = 0; offset < size; offset += step) {
    const std::int64_t length = std::min(step, size - offset);
    const auto runs = static_cast<std::size_t>((length + run - 1) / run);
    std::vector<codec::Bytes> pieces(runs);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
      for (std::size_t i = next++; i < runs && !failed; i = next++) {
        const std::int64_t from = offset + static_cast<std::int64_t>(i) * run;
        try {
          pieces[i] = zip->read(from, std::min(run, offset + length - from));
        } catch (const codec::DictZipException&) {
          failed = true;
        }
      }
    };
    {
      std::vector<std::jthread> threads;
      try {
        for (std::size_t t = 1; t < runs && t < static_cast<std::size_t>(workers); ++t) threads.emplace_back(work);
      } catch (const std::system_error&) {
        // No more threads to be had: the ones started and this one inflate the runs.
      }
      work();
    }
    if (failed) return std::nullopt;
    for (codec::Bytes& piece : pieces) {
      decoder.feed(piece);
      codec::Bytes().swap(piece);
    }
  }
  return finish(decoder);
}

}  // namespace

DSLDictionary::DSLDictionary(std::filesystem::path url) : url_(std::move(url)) {
  FileHandle file(url_);
  struct stat st {};
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    throw DSLError::fileNotReadable(url_);
  }
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);

  std::uint8_t magic[2] = {0, 0};
  std::size_t got = 0;
  if (!readAt(file.fd(), magic, sizeof magic, 0, got)) throw DSLError::fileNotReadable(url_);

  if (codec::Gzip::hasMagic(codec::ByteView(magic, got))) {
    if (auto decoded = readDictzip(url_)) {
      finishOpening(std::move(decoded->text), decoded->encoding, decoded->byteSize);
      return;
    }
    // Other gzip data: the whole member is decoded at once (within the codec's 1 GiB cap).
    if (fileSize > codec::kMaxGzipMember) throw DSLError::fileNotReadable(url_);
    codec::Bytes packed(static_cast<std::size_t>(fileSize));
    if (!readAt(file.fd(), packed.data(), packed.size(), 0, got)) throw DSLError::fileNotReadable(url_);
    packed.resize(got);
    codec::Bytes data;
    try {
      data = codec::Gzip::decompress(codec::view(packed));
    } catch (const codec::GzipException&) {
      throw DSLError::fileNotReadable(url_);
    }
    codec::Bytes().swap(packed);
    DSLTextDecoder decoder(url_, data.size());
    decoder.feed(data);
    codec::Bytes().swap(data);
    std::string text = decoder.finish();
    finishOpening(std::move(text), decoder.encoding(), decoder.byteSize());
    return;
  }

  // Plain: decoded straight from a map of the file held only while it opens (no copy), or,
  // where the file cannot be mapped, read block by block. Only the decoded text is held whole.
  DSLTextDecoder decoder(url_, fileSize);
  if (fileSize > 0) {
    const codec::OpeningMap map(url_, fileSize);
    if (map.ok()) {
      const codec::ByteView bytes = map.view();
      const auto pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
      ::madvise(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), MADV_SEQUENTIAL);
      for (std::size_t offset = 0; offset < bytes.size(); offset += kMapStep) {
        const auto step = bytes.subspan(offset, std::min(kMapStep, bytes.size() - offset));
        decoder.feed(step);
        // Pages already decoded leave this process's memory (the file keeps them cached).
        const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
        const auto end = (reinterpret_cast<std::uintptr_t>(step.data() + step.size())) & ~(pageSize - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
      }
      std::string text = decoder.finish();
      finishOpening(std::move(text), decoder.encoding(), decoder.byteSize());
      return;
    }
  }
  std::vector<std::uint8_t> block(kReadBlock);
  std::uint64_t offset = 0;
  for (;;) {
    if (!readAt(file.fd(), block.data(), block.size(), offset, got)) throw DSLError::fileNotReadable(url_);
    if (got == 0) break;
    decoder.feed(std::span<const std::uint8_t>(block.data(), got));
    offset += got;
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
      inflated = codec::Gzip::decompress(data);
    } catch (const codec::GzipException&) {
      throw DSLError::fileNotReadable(d.url_);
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
  encoding_ = encoding;
  byteSize_ = static_cast<std::int64_t>(byteSize);
  auto [header, start] = DSLHeader::parse(text);
  header_ = std::move(header);
  contentStart_ = start;
  content_ = std::make_shared<const std::string>(std::move(text));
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
