/*
 * Registers a SQLite file layer that writes a checksum into the reserved tail of whole pages of
 * the main database file and verifies it on reading. sealedOpen wraps the default layer's file in
 * a SealedFile, whose methods mostly forward; sealedRead and sealedWrite work on the bytes. Both
 * pass the buffer to observeHeader, since page size and the presence of seals are learnt from the
 * header at offset 0. In WAL mode a page gets its seal when a checkpoint writes it to the main
 * file.
 */
#include "indexes/sqlite_page_seal.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace tarnwick::library::sqlite {
namespace {

constexpr char kVfsName[] = "tarnwick-sealed";
constexpr unsigned char kHeaderMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                            'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// The seal of one page: its bytes before the reserved ones, and its number, so that a page
// copied to another place fails too. Never 0 for an all-zero page.
std::uint64_t sealOf(const unsigned char* data, std::size_t size, std::uint64_t page) noexcept {
  // Seals are stored in files, so changing a constant or the order of mixing makes existing sealed
  // files read as damaged.
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t a = 0x243F6A8885A308D3ull ^ (page * 0xC2B2AE3D27D4EB4Full);
  std::uint64_t b = 0x13198A2E03707344ull + page;
  auto mix = [](std::uint64_t h, std::uint64_t v) {
    h = (h ^ v) * kMul;
    // The two shifts add up to 64 and form a rotation, so no bits of the product are lost.
    return (h << 31) | (h >> 33);
  };
  std::size_t i = 0;
  // Two lanes take eight bytes each per round. A size of 40 gives two rounds, and the last 8 bytes
  // then go one at a time into `a`.
  for (; i + 16 <= size; i += 16) {
    std::uint64_t v, w;
    std::memcpy(&v, data + i, 8);
    std::memcpy(&w, data + i + 8, 8);
    a = mix(a, v);
    b = mix(b, w);
  }
  for (; i < size; ++i) a = mix(a, data[i]);
  std::uint64_t h = a ^ (b * kMul) ^ size;
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

// `base` must stay first: SQLite knows only the sqlite3_file pointer, and sealedOf casts it back
// to this struct.
struct SealedFile {
  sqlite3_file base;
  sqlite3_file* real;  // the default layer's file, just after this struct
  int pageSize;        // from the header; 0 while unknown
  bool headerKnown;
  bool sealed;         // the header reserves the seal's bytes
};

sqlite3_vfs* realVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
SealedFile* sealedOf(sqlite3_file* file) { return reinterpret_cast<SealedFile*>(file); }
sqlite3_file* realOf(sqlite3_file* file) { return sealedOf(file)->real; }

// Takes page size and reserved bytes from a database header that passes through.
void observeHeader(SealedFile* p, const void* buffer, int amount, sqlite3_int64 offset) {
  if (offset != 0 || amount < 100) return;
  const auto* h = static_cast<const unsigned char*>(buffer);
  if (std::memcmp(h, kHeaderMagic, sizeof kHeaderMagic) != 0) return;
  // The page size is a big-endian pair: 0x10 0x00 is 4096. 65536 does not fit in two bytes and is
  // stored as 1.
  const int raw = (h[16] << 8) | h[17];
  p->pageSize = raw == 1 ? 65536 : raw;
  p->sealed = h[20] == kPageSealBytes;
  p->headerKnown = true;
}

// With 4096-byte pages, 4096 bytes at offset 8192 qualify, while a 100-byte header read at offset
// 0 does not and goes without a seal check.
bool isWholePage(const SealedFile* p, int amount, sqlite3_int64 offset) {
  return p->sealed && p->pageSize >= 512 && amount == p->pageSize && offset >= 0 && offset % amount == 0;
}

int sealedClose(sqlite3_file* file) {
  sqlite3_file* real = realOf(file);
  return real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
}

int sealedRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  SealedFile* p = sealedOf(file);
  const int rc = p->real->pMethods->xRead(p->real, buffer, amount, offset);
  // A short read is let through: the default layer has filled the rest of the buffer with zeros,
  // and SQLite expects to see that code itself, as when it opens an empty file.
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
  observeHeader(p, buffer, amount, offset);
  // A file made without seals is refused as damaged.
  if (p->headerKnown && !p->sealed) return SQLITE_IOERR_DATA;
  if (!isWholePage(p, amount, offset)) return rc;
  const auto* page = static_cast<const unsigned char*>(buffer);
  const std::size_t body = static_cast<std::size_t>(amount) - kPageSealBytes;
  std::uint64_t stored;
  // kPageSealBytes must be at least 8, the size of `stored`, or this copy would run past the page.
  std::memcpy(&stored, page + body, sizeof stored);
  // Pages count from 1: offset 8192 with 4096-byte pages is page 3. sealedWrite must number them
  // alike.
  const auto number = static_cast<std::uint64_t>(offset / amount) + 1;
  // A page cut short reads as zeros past the end, which fails its seal.
  if (stored != sealOf(page, body, number)) return SQLITE_IOERR_DATA;
  return rc;
}

int sealedWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  SealedFile* p = sealedOf(file);
  // Looking at the header first lets the write of page 1 of a new file switch sealing on for
  // itself and the pages after it.
  observeHeader(p, buffer, amount, offset);
  if (!isWholePage(p, amount, offset)) return p->real->pMethods->xWrite(p->real, buffer, amount, offset);
  // The caller's page stays as it is: the seal goes into a copy.
  thread_local std::vector<unsigned char> copy;
  copy.assign(static_cast<const unsigned char*>(buffer), static_cast<const unsigned char*>(buffer) + amount);
  const std::size_t body = static_cast<std::size_t>(amount) - kPageSealBytes;
  const std::uint64_t seal = sealOf(copy.data(), body, static_cast<std::uint64_t>(offset / amount) + 1);
  std::memcpy(copy.data() + body, &seal, sizeof seal);
  return p->real->pMethods->xWrite(p->real, copy.data(), amount, offset);
}

// The calls from here to sealedShmUnmap carry no page contents and are forwarded as they come. The
// inner file has to be passed, since the default layer casts the pointer to its own struct.
int sealedTruncate(sqlite3_file* f, sqlite3_int64 size) { return realOf(f)->pMethods->xTruncate(realOf(f), size); }
int sealedSync(sqlite3_file* f, int flags) { return realOf(f)->pMethods->xSync(realOf(f), flags); }
int sealedFileSize(sqlite3_file* f, sqlite3_int64* size) { return realOf(f)->pMethods->xFileSize(realOf(f), size); }
int sealedLock(sqlite3_file* f, int lock) { return realOf(f)->pMethods->xLock(realOf(f), lock); }
int sealedUnlock(sqlite3_file* f, int lock) { return realOf(f)->pMethods->xUnlock(realOf(f), lock); }
int sealedCheckReservedLock(sqlite3_file* f, int* out) {
  return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int sealedFileControl(sqlite3_file* f, int op, void* arg) {
  return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int sealedSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int sealedDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int sealedShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return realOf(f)->pMethods->xShmMap(realOf(f), page, size, extend, out);
}
int sealedShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void sealedShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int sealedShmUnmap(sqlite3_file* f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }
// No mapping: every page goes through sealedRead.
int sealedFetch(sqlite3_file*, sqlite3_int64, int, void** out) {
  *out = nullptr;
  // Success with a null page makes SQLite fall back on xRead.
  return SQLITE_OK;
}
int sealedUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

// Version 3 announces the shared-memory methods, which WAL needs, and the fetch pair. Entries must
// follow the member order of sqlite3_io_methods.
const sqlite3_io_methods kMethods = {
    3,
    sealedClose,
    sealedRead,
    sealedWrite,
    sealedTruncate,
    sealedSync,
    sealedFileSize,
    sealedLock,
    sealedUnlock,
    sealedCheckReservedLock,
    sealedFileControl,
    sealedSectorSize,
    sealedDeviceCharacteristics,
    sealedShmMap,
    sealedShmLock,
    sealedShmBarrier,
    sealedShmUnmap,
    sealedFetch,
    sealedUnfetch,
};

// For other files the default layer uses `file` from its start and installs its own methods, so
// later calls on them bypass this layer.
int sealedOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  sqlite3_vfs* real = realVfs(vfs);
  // Only the main database file carries seals; journals and the log are the default layer's.
  if ((flags & SQLITE_OPEN_MAIN_DB) == 0) return real->xOpen(real, name, file, flags, outFlags);
  SealedFile* p = sealedOf(file);
  std::memset(p, 0, sizeof *p);
  // The inner file lies right behind this struct, in room that szOsFile reserves in
  // sealedPagesVfsName().
  p->real = reinterpret_cast<sqlite3_file*>(p + 1);
  const int rc = real->xOpen(real, name, p->real, flags, outFlags);
  // SQLite calls xClose even after a failed open when pMethods is set, so this mirrors the inner
  // file: set if that needs closing, null if not.
  file->pMethods = p->real->pMethods != nullptr ? &kMethods : nullptr;
  return rc;
}

int sealedDelete(sqlite3_vfs* v, const char* name, int syncDir) { return realVfs(v)->xDelete(realVfs(v), name, syncDir); }
int sealedAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
  return realVfs(v)->xAccess(realVfs(v), name, flags, out);
}
int sealedFullPathname(sqlite3_vfs* v, const char* name, int size, char* out) {
  return realVfs(v)->xFullPathname(realVfs(v), name, size, out);
}
void* sealedDlOpen(sqlite3_vfs* v, const char* name) { return realVfs(v)->xDlOpen(realVfs(v), name); }
void sealedDlError(sqlite3_vfs* v, int size, char* out) { realVfs(v)->xDlError(realVfs(v), size, out); }
void (*sealedDlSym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
  return realVfs(v)->xDlSym(realVfs(v), handle, symbol);
}
void sealedDlClose(sqlite3_vfs* v, void* handle) { realVfs(v)->xDlClose(realVfs(v), handle); }
int sealedRandomness(sqlite3_vfs* v, int size, char* out) { return realVfs(v)->xRandomness(realVfs(v), size, out); }
int sealedSleep(sqlite3_vfs* v, int micro) { return realVfs(v)->xSleep(realVfs(v), micro); }
int sealedCurrentTime(sqlite3_vfs* v, double* out) { return realVfs(v)->xCurrentTime(realVfs(v), out); }
int sealedGetLastError(sqlite3_vfs* v, int size, char* out) {
  return realVfs(v)->xGetLastError != nullptr ? realVfs(v)->xGetLastError(realVfs(v), size, out) : 0;
}
int sealedCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
  return realVfs(v)->xCurrentTimeInt64(realVfs(v), out);
}

}  // namespace

const char* sealedPagesVfsName() {
  static std::once_flag once;
  // SQLite keeps the pointer it is given, so the structure must live as long as the process.
  static sqlite3_vfs vfs{};
  std::call_once(once, [] {
    // The default layer is registered during initialisation and could not be found before it.
    sqlite3_initialize();
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(SealedFile)) + real->szOsFile;
    vfs.mxPathname = real->mxPathname;
    vfs.zName = kVfsName;
    vfs.pAppData = real;
    vfs.xOpen = sealedOpen;
    vfs.xDelete = sealedDelete;
    vfs.xAccess = sealedAccess;
    vfs.xFullPathname = sealedFullPathname;
    vfs.xDlOpen = sealedDlOpen;
    vfs.xDlError = sealedDlError;
    vfs.xDlSym = sealedDlSym;
    vfs.xDlClose = sealedDlClose;
    vfs.xRandomness = sealedRandomness;
    vfs.xSleep = sealedSleep;
    vfs.xCurrentTime = sealedCurrentTime;
    vfs.xGetLastError = sealedGetLastError;
    vfs.xCurrentTimeInt64 = sealedCurrentTimeInt64;
    // 0 means not the default: only connections that name this layer use it.
    sqlite3_vfs_register(&vfs, 0);
  });
  return kVfsName;
}

}  // namespace tarnwick::library::sqlite
