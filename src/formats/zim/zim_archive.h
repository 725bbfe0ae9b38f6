// The archive side of a ZIM file: header and pointer list checks, the MIME list, directory
// entries, clusters (stored, zlib, xz, Zstandard; 4- or 8-byte blob offsets) through a
// codec::BlockCache on a block store (one byte budget for the process), blobs, and the resolution of an entry to its bytes and MIME type, following redirects.
//
// The archive is validated over the whole file mapped by the caller for the opening only; the
// tables it keeps are the MIME list, the cluster pointers with their ends and info bytes. URL
// pointers, directory entries and clusters are read later with pread.
//
// Errors: the constructor throws ZimError (notZim, malformedArchive). Afterwards nothing throws:
// an entry that cannot be read, a cluster that does not decode, a blob out of range or a broken
// redirect chain resolves to nothing.
//
// Clusters are decoded lazily: a blob read decodes its cluster from the start only as far as the
// end of that blob (the offset table comes first). A Zstandard cluster is cached with its decoder:
// a later read further on goes on decoding where the last one stopped (the entry's size in the
// store grows with it). Other clusters are cached as the prefix decoded; a later read further on
// decodes a longer prefix afresh, which replaces it.
//
// Threading: every member is const and safe from many threads at once; the cluster cache takes
// its own lock and decompression runs outside it. Cached prefixes are immutable and shared; two
// threads that need more of one cluster may both decode it, and the longer prefix stays cached.
// A Zstandard cluster's decoder has a lock of its own: one thread decodes on while the others
// wait for it; a blob already decoded is copied without that lock.
//
// Read-ahead (when enabled at construction): once a look-up has its blob from a Zstandard
// cluster that is not decoded to its end, the rest of the cluster is decoded on the shared pool
// (runtime::TaskPool::shared(), utility priority) one block per step, the cluster's lock taken for
// each step only, so that later look-ups in the cluster find their bytes decoded. At most
// kMaxReadAheads clusters are read ahead at once in the process, and none when the cluster's
// remainder would take the block store past half its budget. A step stops the read-ahead when
// the cluster has left the store, the pool stops, or the archive closes: the archive's destructor
// waits for a step under way (one block) and no step starts afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codec/bytes.h"
#include "codec/data_store.h"
#include "codec/block_cache.h"
#include "codec/limits.h"
#include "codec/zstd.h"

namespace tarnwick::zim {

class ZimArchive {
 public:
  // MIME values are 16-bit and the top three are reserved: longer lists are cut here.
  static constexpr std::size_t kMaxMimeTypes = 0xFFFD;

  struct Dirent {
    std::uint16_t mime = 0;  // kRedirect for a redirect
    char ns = 0;
    std::uint32_t cluster = 0;  // or the redirect's target entry
    std::uint32_t blob = 0;
    std::string url;
    std::string title;
    bool isRedirect() const noexcept;
  };
  struct Content {
    codec::Bytes bytes;  // empty when the blob is larger than asked for
    std::string mimeType;
    std::uint64_t size = 0;  // the blob's size
  };
  // A blob's size and, when it is no larger than asked for, its bytes.
  struct SizedBlob {
    codec::Bytes bytes;
    std::uint64_t size = 0;
    bool withheld() const noexcept { return bytes.size() != size; }
  };

  // Validates the header and the pointer lists. `data` is the whole file (read through `file`
  // afterwards). Decoded clusters are cached on `store`. REQUIRES: data.size() >=
  // kMinimumFileSize. Throws ZimError.
  // With `checkEntryPointers` false the URL pointers are not checked here (an opening from a
  // snapshot of the same file reads none of them up front): each is checked when read.
  // With `readAhead`, Zstandard clusters are read ahead on the shared pool (see above).
  ZimArchive(const std::filesystem::path& url, std::shared_ptr<const codec::ByteSource> file,
             codec::ByteView data, codec::BlockStore& store = codec::BlockStore::process(),
             bool checkEntryPointers = true, bool readAhead = false);
  ~ZimArchive();
  ZimArchive(ZimArchive&&) noexcept = default;
  ZimArchive& operator=(ZimArchive&&) noexcept = default;

  // Clusters read ahead at once, in the whole process.
  static constexpr int kMaxReadAheads = 2;

  std::uint32_t entryCount() const noexcept { return entryCount_; }
  std::uint32_t clusterCount() const noexcept { return static_cast<std::uint32_t>(clusterPointers_.size()); }
  char contentNamespace() const noexcept { return contentNamespace_; }
  const std::vector<std::string>& mimeList() const noexcept { return mimeList_; }

  // Entry `i` read from `data` (the opening's view of the file): nothing for an entry that is
  // neither content nor redirect, or whose URL or title cannot be read. `examined` receives the
  // number of bytes looked at (up to the title's NUL, or to the end of the file).
  std::optional<Dirent> direntAt(codec::ByteView data, std::uint32_t i, std::uint64_t* examined) const;
  // Entry `i` read with pread through the URL pointer list (the pointer checked against the
  // file), its URL and title decoded when `texts`: nothing for an entry out of range, one that
  // cannot be read, or one that is neither content nor redirect.
  std::optional<Dirent> entry(std::uint32_t i, bool texts) const;

  // The decompressed bytes of cluster `i`, from the cache or decoded afresh: the whole body, or a
  // cached prefix that already runs through the end of its last blob.
  std::optional<std::shared_ptr<const codec::Bytes>> clusterBody(std::int64_t i) const;
  // Whether cluster `i` uses 8-byte blob offsets; false when `i` is out of range.
  bool extendedFlag(std::int64_t i) const;
  std::optional<codec::Bytes> blob(std::int64_t cluster, std::int64_t blob, bool extended) const;
  // The same, but a blob larger than `mostBytes` is decoded only as far as its two offsets (its
  // size): the result holds no bytes, and the cluster is not read ahead for it. Such a blob must
  // end within what its cluster can hold (a stored cluster's bytes, what a compressed one's bytes
  // or its Zstandard frame can decode to): one past it is damage (nothing).
  std::optional<SizedBlob> blobUpTo(std::int64_t cluster, std::int64_t blob, bool extended,
                                    std::uint64_t mostBytes) const;
  // The content of entry `urlIndex`, following at most kMaxEntriesVisited entries of redirects;
  // the MIME type is "application/octet-stream" when the entry's MIME value is not in the list.
  // A blob larger than `mostBytes` is left unread (see blobUpTo): the content holds its size only.
  std::optional<Content> resolveContent(std::int64_t urlIndex,
                                        std::uint64_t mostBytes = codec::kMaxDecodedBlock) const;

 private:
  // The first bytes of cluster `i`'s decompressed body, at least `wanted` of them when the body is
  // that long (fewer only when it ends sooner): the cached prefix when it is long enough, else a
  // longer one decoded afresh from the start of the cluster (with `grow`, at least half as long
  // again as the cached one) and cached in its place. `payloadHeld`, when given, keeps the
  // compressed cluster between calls: used when not empty, filled after a read.
  std::optional<std::shared_ptr<const codec::Bytes>> clusterPrefix(std::int64_t i, std::uint64_t wanted,
                                                                   bool grow, codec::Bytes* payloadHeld) const;
  // A Zstandard cluster decoded as far as its blobs were wanted so far: the next read of a later
  // blob goes on from there. The decoder's bytes before its size never change and are read
  // without the lock.
  struct ZstdCluster {
    explicit ZstdCluster(std::unique_ptr<codec::Zstd::StepDecoder> d) : decoder(std::move(d)) {}
    mutable std::mutex mutex;                           // held while decoding
    const std::unique_ptr<codec::Zstd::StepDecoder> decoder;
    mutable std::atomic<bool> settled{false};       // decoded to its end, or failed
    mutable std::atomic<bool> readingAhead{false};  // a read-ahead job owns it
  };
  // What read-ahead jobs share with the archive: the archive closes it (and waits for a step under
  // way) before anything a step touches goes. Moving the archive moves it; assigning over an
  // archive closes the one it had first.
  struct ReadAhead;
  class ReadAheadGate {
   public:
    ReadAheadGate() = default;
    explicit ReadAheadGate(std::shared_ptr<ReadAhead> state) : state_(std::move(state)) {}
    ReadAheadGate(ReadAheadGate&& other) noexcept = default;
    ReadAheadGate& operator=(ReadAheadGate&& other) noexcept;
    ~ReadAheadGate() { close(); }
    void close() noexcept;
    const std::shared_ptr<ReadAhead>& state() const noexcept { return state_; }

   private:
    std::shared_ptr<ReadAhead> state_;
  };
  // Starts reading cluster `index` ahead when allowed (see above).
  void maybeReadAhead(std::size_t index, const std::shared_ptr<const ZstdCluster>& state) const;
  // Blob `number` of Zstandard cluster `index`, decoded as far as its end (nothing when the
  // cluster is damaged before that); with `whole`, the cluster's whole body instead.
  // A blob larger than `mostBytes` is not decoded past its offsets (see blobUpTo).
  std::optional<SizedBlob> zstdBlob(std::size_t index, std::uint64_t number, std::uint64_t width, bool whole,
                                    std::uint64_t mostBytes = codec::kMaxDecodedBlock) const;
  // The most bytes cluster `index` (not Zstandard) can decode to: a stored cluster's length, what
  // its compressed bytes can decode to otherwise. A blob claimed past it is damage.
  std::uint64_t mostClusterBytes(std::size_t index) const;
  // The directory entry at `pos`, read with pread.
  std::optional<Dirent> readDirent(std::uint64_t pos, bool texts) const;

  ReadAheadGate readAhead_;  // first: assigned before the caches it guards
  std::shared_ptr<const codec::ByteSource> file_;
  std::uint64_t size_ = 0;
  std::uint32_t entryCount_ = 0;
  std::uint64_t urlPointerList_ = 0;
  std::uint64_t headerLength_ = 0;
  std::uint64_t checksumPos_ = 0;
  char contentNamespace_ = 'C';
  std::vector<std::string> mimeList_;
  std::vector<std::uint64_t> clusterPointers_;
  std::vector<std::uint64_t> clusterEnds_;
  std::vector<std::uint8_t> clusterInfo_;
  std::shared_ptr<codec::BlockCache<codec::Bytes>> cache_;
  std::shared_ptr<codec::BlockCache<ZstdCluster>> zstdCache_;  // on the same store
};

}  // namespace tarnwick::zim
