#include "formats/zim/zim_archive.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <string_view>

#include "codec/gzip.h"
#include "codec/limits.h"
#include "codec/xz.h"
#include "codec/zstd.h"
#include "formats/zim/zim_error.h"
#include "formats/zim/zim_format.h"
#include "runtime/task_pool.h"
#include "text/decode.h"
#include "text/fold.h"

namespace tarnwick::zim {

namespace {

constexpr std::uint64_t kLargestSigned = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// A compressed cluster larger than this cannot decode within the block cap; it is refused before
// it is read.
constexpr std::uint64_t kMaxCompressedCluster = codec::kMaxDecodedBlock + 1024 * 1024;
// Directory entries are read with pread in windows of these sizes; an entry whose URL and title
// do not end within the larger window is taken as unreadable.
constexpr std::uint64_t kDirentWindow = 512;
constexpr std::uint64_t kLargestDirent = 1024 * 1024;

std::uint64_t le(codec::ByteView data, std::uint64_t pos, int width) {
  std::uint64_t value = 0;
  if (!codec::fits(pos, static_cast<std::uint64_t>(width), data.size())) return 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | data[pos + static_cast<std::uint64_t>(i)];
  return value;
}

std::string decodeText(codec::ByteView bytes) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text::isAscii(raw)) return std::string(raw);
  return text::decodeUtf8Lenient(bytes);
}

// The NUL-terminated text at `pos` and the position after its NUL, or nothing.
std::optional<std::pair<codec::ByteView, std::uint64_t>> cString(codec::ByteView data, std::uint64_t pos) {
  if (pos >= data.size()) return std::nullopt;
  const auto* start = data.data() + pos;
  const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, data.size() - pos));
  if (nul == nullptr) return std::nullopt;
  const auto length = static_cast<std::uint64_t>(nul - start);
  return std::make_pair(codec::ByteView(start, length), pos + length + 1);
}

// A directory entry whose first byte is data[0]; nothing when it is not content or redirect, or
// its texts do not end inside `data`. `examined`, when given, receives the bytes looked at.
std::optional<ZimArchive::Dirent> parseDirent(codec::ByteView data, bool decodeTexts,
                                              std::uint64_t* examined = nullptr) {
  std::uint64_t scratch = 0;
  std::uint64_t& seen = examined != nullptr ? *examined : scratch;
  seen = std::min<std::uint64_t>(data.size(), kDirentMinimum);
  if (data.size() < kDirentMinimum) return std::nullopt;
  ZimArchive::Dirent dirent;
  dirent.mime = static_cast<std::uint16_t>(le(data, 0, 2));
  if (dirent.mime == kLinkTarget || dirent.mime == kDeleted) return std::nullopt;
  dirent.ns = static_cast<char>(data[3]);
  dirent.cluster = static_cast<std::uint32_t>(le(data, 8, 4));
  std::uint64_t urlPos = kRedirectUrlOffset;
  if (dirent.mime != kRedirect) {
    dirent.blob = static_cast<std::uint32_t>(le(data, 12, 4));
    urlPos = kContentUrlOffset;
  }
  seen = data.size();  // when a text runs to the end
  const auto url = cString(data, urlPos);
  if (!url) return std::nullopt;
  const auto title = cString(data, url->second);
  if (!title) return std::nullopt;
  seen = title->second;
  if (decodeTexts) {
    dirent.url = decodeText(url->first);
    dirent.title = decodeText(title->first);
  }
  return dirent;
}

std::vector<std::string> readMimeList(codec::ByteView data, std::uint64_t pos) {
  std::vector<std::string> list;
  while (pos < data.size() && list.size() < ZimArchive::kMaxMimeTypes) {
    const auto* start = data.data() + pos;
    const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, data.size() - pos));
    const auto length = nul == nullptr ? data.size() - pos : static_cast<std::uint64_t>(nul - start);
    if (length == 0) break;
    list.push_back(decodeText(codec::ByteView(start, length)));
    pos += length + 1;
  }
  return list;
}

}  // namespace

struct ZimArchive::ReadAhead {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;  // steps under way
  bool closed = false;

  bool enter() {
    std::lock_guard lock(mutex);
    if (closed) return false;
    ++running;
    return true;
  }
  void leave() {
    std::lock_guard lock(mutex);
    if (--running == 0) idle.notify_all();
  }
};

bool ZimArchive::Dirent::isRedirect() const noexcept { return mime == kRedirect; }

ZimArchive::ZimArchive(const std::filesystem::path& url, std::shared_ptr<const codec::ByteSource> file,
                       codec::ByteView data, codec::BlockStore& store, bool checkEntryPointers, bool readAhead)
    : readAhead_(readAhead ? std::make_shared<ReadAhead>() : nullptr),
      file_(std::move(file)),
      size_(data.size()),
      cache_(std::make_shared<codec::BlockCache<codec::Bytes>>(store)),
      zstdCache_(std::make_shared<codec::BlockCache<ZstdCluster>>(store)) {
  if (le(data, 0, 4) != kMagic) throw ZimError::notZim(url);
  const std::uint64_t size = size_;
  const auto minor = le(data, kMinorVersionField, 2);
  entryCount_ = static_cast<std::uint32_t>(le(data, kEntryCountField, 4));
  const std::uint64_t clusterCount = le(data, kClusterCountField, 4);
  urlPointerList_ = le(data, kUrlPointerListField, 8);
  const std::uint64_t clusterPointerList = le(data, kClusterPointerListField, 8);
  const std::uint64_t mimeListPos = le(data, kMimeListField, 8);
  if (urlPointerList_ > kLargestSigned || clusterPointerList > kLargestSigned || mimeListPos < kShortHeader ||
      mimeListPos >= size) {
    throw ZimError::malformedArchive(url);
  }
  std::uint64_t headerLength = kShortHeader;
  checksumPos_ = size;
  if (mimeListPos >= kFullHeader) {
    headerLength = kFullHeader;
    checksumPos_ = le(data, kChecksumField, 8);
    if (checksumPos_ > kLargestSigned || checksumPos_ < kFullHeader) throw ZimError::malformedArchive(url);
  }
  if (urlPointerList_ < headerLength || checksumPos_ > size || urlPointerList_ > size ||
      clusterPointerList < headerLength || (size - urlPointerList_) / 8 < entryCount_ ||
      clusterPointerList > size || (size - clusterPointerList) / 8 < clusterCount) {
    throw ZimError::malformedArchive(url);
  }
  contentNamespace_ = minor == 0 ? 'A' : 'C';
  mimeList_ = readMimeList(data, mimeListPos);

  headerLength_ = headerLength;
  for (std::uint64_t i = 0; checkEntryPointers && i < entryCount_; ++i) {
    const std::uint64_t p = le(data, urlPointerList_ + 8 * i, 8);
    if (p < headerLength || p > size - kDirentMinimum) throw ZimError::malformedArchive(url);
  }
  clusterPointers_.reserve(clusterCount);
  clusterInfo_.reserve(clusterCount);
  for (std::uint64_t i = 0; i < clusterCount; ++i) {
    const std::uint64_t c = le(data, clusterPointerList + 8 * i, 8);
    if (c < headerLength || c >= checksumPos_) throw ZimError::malformedArchive(url);
    clusterPointers_.push_back(c);
    clusterInfo_.push_back(data[c]);
  }
  std::vector<std::uint64_t> sorted = clusterPointers_;
  std::sort(sorted.begin(), sorted.end());
  clusterEnds_.reserve(clusterCount);
  for (const std::uint64_t c : clusterPointers_) {
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), c);
    clusterEnds_.push_back(next == sorted.end() ? checksumPos_ : *next);
  }
}

std::optional<ZimArchive::Dirent> ZimArchive::direntAt(codec::ByteView data, std::uint32_t i,
                                                       std::uint64_t* examined) const {
  *examined = 0;
  if (i >= entryCount_) return std::nullopt;
  const std::uint64_t p = le(data, urlPointerList_ + 8ull * i, 8);
  if (p > data.size()) return std::nullopt;
  return parseDirent(data.subspan(static_cast<std::size_t>(p)), true, examined);
}

std::optional<ZimArchive::Dirent> ZimArchive::entry(std::uint32_t i, bool texts) const {
  if (i >= entryCount_) return std::nullopt;
  const auto pointer = file_->read(urlPointerList_ + 8 * static_cast<std::uint64_t>(i), 8);
  if (!pointer) return std::nullopt;
  const std::uint64_t p = le(codec::view(*pointer), 0, 8);
  if (p < headerLength_ || p > size_ - kDirentMinimum) return std::nullopt;
  return readDirent(p, texts);
}

std::optional<ZimArchive::Dirent> ZimArchive::readDirent(std::uint64_t pos, bool texts) const {
  if (pos > size_) return std::nullopt;
  const std::uint64_t left = size_ - pos;
  for (const std::uint64_t window : {kDirentWindow, kLargestDirent}) {
    const std::uint64_t length = std::min(window, left);
    const auto bytes = file_->read(pos, length);
    if (!bytes) return std::nullopt;
    if (auto dirent = parseDirent(codec::view(*bytes), texts)) return dirent;
    if (length == left) return std::nullopt;
  }
  return std::nullopt;
}

namespace {
constexpr std::uint64_t kFirstDecode = 8ull << 20;
}  // namespace

std::optional<std::shared_ptr<const codec::Bytes>> ZimArchive::clusterPrefix(std::int64_t i, std::uint64_t wanted,
                                                                              bool grow,
                                                                              codec::Bytes* payloadHeld) const {
  if (i < 0 || static_cast<std::uint64_t>(i) >= clusterPointers_.size()) return std::nullopt;
  const auto index = static_cast<std::size_t>(i);
  const auto cached = cache_->valueFor(index);
  if (cached && cached->size() >= wanted) return cached;
  // A longer prefix is at least half as long again as the cached one, so that reading on through a
  // cluster blob by blob decodes at most about three times the cluster in total, not once per blob.
  const std::uint64_t c = clusterPointers_[index];
  if (c >= size_) return std::nullopt;
  const std::uint64_t end = std::min(size_, clusterEnds_[index]);
  if (end < c + 1) return std::nullopt;
  const std::uint64_t length = end - c - 1;
  const std::uint8_t compression = clusterInfo_[index] & kCompressionMask;
  const bool stored = compression == kStored || compression == kStoredOld;
  // A first look into a compressed cluster decodes at least its first 8 MiB, which is the whole
  // cluster for the usual 2 MiB clusters of an article archive: random look-ups then decode each
  // cluster once instead of ever longer prefixes of it, and its neighbours come from the cache.
  std::uint64_t target = wanted;
  if (cached && grow) {
    const std::uint64_t have = cached->size();
    target = std::max(target, std::min<std::uint64_t>(codec::kMaxDecodedBlock, have + have / 2));
  } else if (grow && !stored) {
    target = std::max(target, kFirstDecode);
  }
  if (length > (stored ? codec::kMaxDecodedBlock : kMaxCompressedCluster)) return std::nullopt;
  // A stored cluster is read only as far as wanted; a compressed one is read whole, or taken from
  // the caller when it already read it.
  std::optional<codec::Bytes> payload;
  if (!stored && payloadHeld != nullptr && !payloadHeld->empty()) {
    payload = std::move(*payloadHeld);
  } else {
    payload = file_->read(c + 1, stored ? std::min(length, target) : length);
  }
  if (!payload) return std::nullopt;
  auto decode = [&](std::uint64_t upTo) -> std::optional<codec::Bytes> {
    switch (compression) {
      case kZlib:
        return codec::Gzip::inflateZlibPrefix(codec::view(*payload), upTo, codec::kMaxDecodedBlock);
      case kXz:
        return codec::Lzma::decompressPrefix(codec::view(*payload), upTo, codec::kMaxDecodedBlock);
      case kZstd:
        return codec::Zstd::decompressPrefix(codec::view(*payload), upTo, codec::kMaxDecodedBlock);
      default:
        return std::nullopt;
    }
  };
  std::optional<codec::Bytes> body;
  if (stored) {
    body = std::move(*payload);
  } else {
    body = decode(target);
    // Damage past the wanted blob fails a longer decode; the blobs before it stay readable.
    if (!body && target > wanted) body = decode(wanted);
  }
  if (!stored && payloadHeld != nullptr) *payloadHeld = std::move(*payload);
  if (!body) return std::nullopt;
  if (cached && cached->size() >= body->size()) return cached;
  auto shared = std::make_shared<const codec::Bytes>(std::move(*body));
  // Two threads may decode the same cluster at once; a shorter prefix does not replace a longer one.
  const auto now = cache_->valueFor(index);
  if (!now || now->size() < shared->size()) cache_->insert(shared, index, static_cast<std::int64_t>(shared->capacity()));
  return shared;
}

namespace {

// Clusters being read ahead now, in the whole process.
std::atomic<int> readAheadsRunning{0};

// Where blob `number` lies in a body whose first `size` bytes are `data`: nothing while its two
// offsets are not decoded yet, or when the offset table refuses it.
struct BlobRange {
  bool known = false;  // the offsets are decoded
  bool valid = false;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

BlobRange blobRange(const std::uint8_t* data, std::uint64_t size, std::uint64_t number, std::uint64_t width) {
  const codec::ByteView table(data, static_cast<std::size_t>(size));
  const auto offset = [&](std::uint64_t k) -> std::optional<std::uint64_t> {
    if (!codec::fits(k * width, width, table.size())) return std::nullopt;
    const std::uint64_t value = le(table, k * width, static_cast<int>(width));
    if (value > kLargestSigned) return std::nullopt;
    return value;
  };
  BlobRange range;
  if (!codec::fits(0, (number + 2) * width, size)) return range;
  range.known = true;
  const auto first = offset(0);
  const auto start = offset(number);
  const auto end = offset(number + 1);
  if (!first || *first < width || *first % width != 0 || number >= *first / width - 1 || !start || !end ||
      *start < *first || *end < *start || *end > codec::kMaxDecodedBlock) {
    return range;
  }
  range.valid = true;
  range.start = *start;
  range.end = *end;
  return range;
}

}  // namespace

void ZimArchive::ReadAheadGate::close() noexcept {
  if (!state_) return;
  {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    state_->idle.wait(lock, [this] { return state_->running == 0; });
  }
  state_.reset();
}

ZimArchive::ReadAheadGate& ZimArchive::ReadAheadGate::operator=(ReadAheadGate&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

ZimArchive::~ZimArchive() { readAhead_.close(); }

void ZimArchive::maybeReadAhead(std::size_t index, const std::shared_ptr<const ZstdCluster>& state) const {
  const std::shared_ptr<ReadAhead>& gate = readAhead_.state();
  if (!gate || state->settled.load(std::memory_order_acquire) || state->readingAhead.load(std::memory_order_relaxed)) {
    return;
  }
  const codec::Zstd::StepDecoder& decoder = *state->decoder;
  codec::BlockStore& store = zstdCache_->store();
  const std::uint64_t remainder = decoder.capacity() - std::min(decoder.capacity(), decoder.size());
  const auto budget = static_cast<std::uint64_t>(std::max<std::int64_t>(0, store.byteBudget()));
  const auto used = static_cast<std::uint64_t>(std::max<std::int64_t>(0, store.bytes()));
  if (used > budget / 2 || remainder > budget / 2 - used) return;
  if (readAheadsRunning.fetch_add(1, std::memory_order_relaxed) >= kMaxReadAheads) {
    readAheadsRunning.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  if (state->readingAhead.exchange(true, std::memory_order_acq_rel)) {
    readAheadsRunning.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  struct Finish {
    std::shared_ptr<const ZstdCluster> state;
    ~Finish() {
      if (!state) return;
      state->readingAhead.store(false, std::memory_order_release);
      readAheadsRunning.fetch_sub(1, std::memory_order_relaxed);
    }
  };
  // The job shares the cluster and the gate; the cache is reached only inside a step the gate let
  // in, and the archive (which owns the cache) closes the gate before it goes.
  auto finish = std::make_shared<Finish>(Finish{state});
  auto job = [gate, finish, cache = zstdCache_.get(), index](std::stop_token stop) {
    const std::shared_ptr<const ZstdCluster>& cluster = finish->state;
    for (bool more = true; more && !stop.stop_requested();) {
      if (!gate->enter()) return;
      std::uint64_t held = 0;
      {
        std::lock_guard lock(cluster->mutex);
        codec::Zstd::StepDecoder& decoder = *cluster->decoder;
        if (cluster->settled.load(std::memory_order_relaxed)) {
          more = false;
        } else {
          decoder.decodeTo(decoder.size() + 1);  // one block
          if (decoder.finished() || decoder.failed()) {
            cluster->settled.store(true, std::memory_order_release);
            more = false;
          }
        }
        held = decoder.heldBytes();
      }
      // Only a cluster the store still holds is read on (and its cost in the store kept current).
      if (cache->valueFor(index) == cluster) {
        cache->insert(cluster, index, static_cast<std::int64_t>(held));
      } else {
        more = false;
      }
      gate->leave();
    }
  };
  try {
    runtime::TaskPool::shared().submit(runtime::TaskPriority::utility, std::move(job));
  } catch (...) {
    // Not read ahead: look-ups decode the cluster themselves. `finish` gives the slot back.
  }
}

std::optional<ZimArchive::SizedBlob> ZimArchive::zstdBlob(std::size_t index, std::uint64_t number,
                                                         std::uint64_t width, bool whole,
                                                         std::uint64_t mostBytes) const {
  std::shared_ptr<const ZstdCluster> state = zstdCache_->valueFor(index);
  if (!state) {
    const std::uint64_t c = clusterPointers_[index];
    const std::uint64_t end = std::min(size_, clusterEnds_[index]);
    if (c >= size_ || end < c + 1 || end - c - 1 > kMaxCompressedCluster) return std::nullopt;
    auto payload = file_->read(c + 1, end - c - 1);
    if (!payload) return std::nullopt;
    auto decoder = codec::Zstd::StepDecoder::start(std::move(*payload), codec::kMaxDecodedBlock);
    if (!decoder) return std::nullopt;
    auto fresh = std::make_shared<const ZstdCluster>(std::move(decoder));
    // A thread that started the same cluster meanwhile wins; this one's work is dropped.
    if (auto now = zstdCache_->valueFor(index)) {
      state = std::move(now);
    } else {
      zstdCache_->insert(fresh, index, static_cast<std::int64_t>(fresh->decoder->heldBytes()));
      state = std::move(fresh);
      maybeReadAhead(index, state);
    }
  }
  codec::Zstd::StepDecoder& decoder = *state->decoder;
  const auto bytes = [&](std::uint64_t from, std::uint64_t to) {
    return SizedBlob{codec::Bytes(decoder.data() + from, decoder.data() + to), to - from};
  };
  if (!whole) {
    // A blob already decoded is copied without waiting for a step that decodes further.
    const std::uint64_t decoded = decoder.size();
    const BlobRange range = blobRange(decoder.data(), decoded, number, width);
    if (range.known && !range.valid) return std::nullopt;
    if (range.valid && range.end - range.start > mostBytes) {
      // A blob its frame cannot hold is damage, not a large article.
      if (range.end > decoder.capacity()) return std::nullopt;
      return SizedBlob{{}, range.end - range.start};
    }
    if (range.valid && range.end <= decoded) {
      maybeReadAhead(index, state);
      return bytes(range.start, range.end);
    }
  }
  std::optional<SizedBlob> result;
  {
    std::lock_guard lock(state->mutex);
    const std::uint64_t held = decoder.heldBytes();
    // The entry's cost in the store follows what its decoder holds.
    const auto settle = [&] {
      if (decoder.finished() || decoder.failed()) state->settled.store(true, std::memory_order_release);
      if (decoder.heldBytes() != held) {
        zstdCache_->insert(state, index, static_cast<std::int64_t>(decoder.heldBytes()));
      }
    };
    if (whole) {
      const bool ok = decoder.decodeTo(std::numeric_limits<std::uint64_t>::max()) && decoder.finished();
      settle();
      if (!ok) return std::nullopt;
      return bytes(0, decoder.size());
    }
    // The offset table comes first: decode as far as the blob's two offsets, then on to its end.
    decoder.decodeTo((number + 2) * width);
    const BlobRange range = blobRange(decoder.data(), decoder.size(), number, width);
    if (!range.valid) {
      settle();
      return std::nullopt;
    }
    if (range.end - range.start > mostBytes) {
      // Its size is all that is wanted of it: neither decoded on nor read ahead. A blob its frame
      // cannot hold is damage.
      settle();
      if (range.end > decoder.capacity()) return std::nullopt;
      return SizedBlob{{}, range.end - range.start};
    }
    const bool ok = decoder.decodeTo(range.end) && range.end <= decoder.size();
    settle();
    if (!ok) return std::nullopt;
    result = bytes(range.start, range.end);
  }
  maybeReadAhead(index, state);
  return result;
}

std::optional<std::shared_ptr<const codec::Bytes>> ZimArchive::clusterBody(std::int64_t i) const {
  if (i >= 0 && static_cast<std::uint64_t>(i) < clusterInfo_.size() &&
      (clusterInfo_[static_cast<std::size_t>(i)] & kCompressionMask) == kZstd) {
    auto body = zstdBlob(static_cast<std::size_t>(i), 0, 0, true);
    if (!body) return std::nullopt;
    return std::make_shared<const codec::Bytes>(std::move(body->bytes));
  }
  const auto cached = clusterPrefix(i, 0, false, nullptr);
  if (!cached) return std::nullopt;
  // A cached prefix that already holds the last blob (the table's last offset) is the whole body.
  const codec::ByteView bytes = codec::view(**cached);
  const int w = extendedFlag(i) ? 8 : 4;
  const std::uint64_t first = le(bytes, 0, w);
  if (first >= static_cast<std::uint64_t>(w) && first % w == 0 && first <= bytes.size() &&
      le(bytes, first - w, w) <= bytes.size()) {
    return cached;
  }
  return clusterPrefix(i, std::numeric_limits<std::uint64_t>::max(), false, nullptr);
}

bool ZimArchive::extendedFlag(std::int64_t i) const {
  if (i < 0 || static_cast<std::uint64_t>(i) >= clusterInfo_.size()) return false;
  return (clusterInfo_[static_cast<std::size_t>(i)] & kExtendedFlag) != 0;
}

std::optional<codec::Bytes> ZimArchive::blob(std::int64_t cluster, std::int64_t blob, bool extended) const {
  auto sized = blobUpTo(cluster, blob, extended, codec::kMaxDecodedBlock);
  if (!sized) return std::nullopt;
  return std::move(sized->bytes);
}

std::uint64_t ZimArchive::mostClusterBytes(std::size_t index) const {
  if (index >= clusterPointers_.size()) return 0;
  const std::uint64_t c = clusterPointers_[index];
  const std::uint64_t end = std::min(size_, clusterEnds_[index]);
  if (c >= size_ || end < c + 1) return 0;
  const std::uint64_t length = end - c - 1;
  switch (clusterInfo_[index] & kCompressionMask) {
    case kStored:
    case kStoredOld:
      return length;
    case kZlib:
      return codec::Gzip::mostInflatedBytes(length);
    case kXz:
      return codec::Lzma::mostDecodedBytes(length);
    default:
      return codec::kMaxDecodedBlock;
  }
}

std::optional<ZimArchive::SizedBlob> ZimArchive::blobUpTo(std::int64_t cluster, std::int64_t blob, bool extended,
                                                          std::uint64_t mostBytes) const {
  if (blob < 0 || blob >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const auto w = static_cast<std::uint64_t>(extended ? 8 : 4);
  const auto number = static_cast<std::uint64_t>(blob);
  if (cluster >= 0 && static_cast<std::uint64_t>(cluster) < clusterInfo_.size() &&
      (clusterInfo_[static_cast<std::size_t>(cluster)] & kCompressionMask) == kZstd) {
    return zstdBlob(static_cast<std::size_t>(cluster), number, w, false, mostBytes);
  }
  // The offset table comes first: decode as far as the blob's two offsets, then on to its end.
  codec::Bytes payload;  // the compressed cluster, read once for both decodings
  auto body = clusterPrefix(cluster, (number + 2) * w, true, &payload);
  if (!body) return std::nullopt;
  const auto offset = [&](const codec::Bytes& bytes, std::uint64_t k) -> std::optional<std::uint64_t> {
    if (!codec::fits(k * w, w, bytes.size())) return std::nullopt;
    const std::uint64_t value = le(codec::view(bytes), k * w, static_cast<int>(w));
    if (value > kLargestSigned) return std::nullopt;
    return value;
  };
  const auto first = offset(**body, 0);
  if (!first || *first < w || *first % w != 0 || number >= *first / w - 1) return std::nullopt;
  const auto start = offset(**body, number);
  const auto end = offset(**body, number + 1);
  if (!start || !end || *start < *first || *end < *start || *end > codec::kMaxDecodedBlock) return std::nullopt;
  // Its size is all that is wanted of a larger blob: the cluster is not decoded on for it. A blob
  // that ends past what the cluster can hold is damage, not a large article.
  if (*end - *start > mostBytes) {
    if (*end > mostClusterBytes(static_cast<std::size_t>(cluster))) return std::nullopt;
    return SizedBlob{{}, *end - *start};
  }
  if ((*body)->size() < *end) {
    // Grown only when going on from a prefix that an earlier read left (nothing was decoded for
    // this one yet), not from the table just decoded for it.
    body = clusterPrefix(cluster, *end, payload.empty(), &payload);
    if (!body) return std::nullopt;
  }
  const codec::Bytes& bytes = **body;
  if (*end > bytes.size()) return std::nullopt;
  return SizedBlob{codec::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(*start),
                               bytes.begin() + static_cast<std::ptrdiff_t>(*end)),
                   *end - *start};
}

std::optional<ZimArchive::Content> ZimArchive::resolveContent(std::int64_t urlIndex, std::uint64_t mostBytes) const {
  std::int64_t index = urlIndex;
  for (int hopsLeft = kMaxEntriesVisited; hopsLeft > 0;) {
    if (index < 0 || index >= static_cast<std::int64_t>(entryCount_)) return std::nullopt;
    const auto dirent = entry(static_cast<std::uint32_t>(index), false);
    if (!dirent) return std::nullopt;
    if (dirent->isRedirect()) {
      if (--hopsLeft == 0) return std::nullopt;
      index = dirent->cluster;
      continue;
    }
    auto sized = blobUpTo(dirent->cluster, dirent->blob, extendedFlag(dirent->cluster), mostBytes);
    if (!sized) return std::nullopt;
    std::string mime =
        dirent->mime < mimeList_.size() ? mimeList_[dirent->mime] : std::string("application/octet-stream");
    return Content{std::move(sized->bytes), std::move(mime), sized->size};
  }
  return std::nullopt;
}

}  // namespace tarnwick::zim
