#include "base/pooled_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/error.h"
#include "base/file_replacements.h"
#include "base/read_accounting.h"
#include "base/recently_used_pool.h"

namespace tarnwick::base {

namespace {

struct Descriptor {
  explicit Descriptor(int fd) noexcept : fd(fd) {}
  ~Descriptor() { ::close(fd); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// The process-wide pool: descriptors by file, the most recently read first.
using Pool = RecentlyUsedPool<const Descriptor>;

// Never destroyed: files held by objects that outlive static destruction still find it.
Pool& pool() {
  static Pool* const shared = new Pool(DescriptorPool::kDefaultCapacity);
  return *shared;
}

// The file at `path` opened again, when it is still the regular file (device, inode) opened
// first; else -errno (ESTALE for another file).
int openSame(const std::filesystem::path& path, RegularFile::FinalLink finalLink, std::uint64_t device,
             std::uint64_t inode) noexcept {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (finalLink == RegularFile::FinalLink::refuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return -errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != device ||
      static_cast<std::uint64_t>(st.st_ino) != inode) {
    ::close(fd);
    return -ESTALE;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

std::int64_t nanoseconds(const struct timespec& time) noexcept {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// What the name leads to now, against the file that was opened.
enum class AtName { same, other, rewritten };

AtName atName(const std::filesystem::path& path, RegularFile::FinalLink finalLink, std::uint64_t device,
              std::uint64_t inode, std::uint64_t size, std::int64_t mtimeNs, std::int64_t ctimeNs) noexcept {
  struct stat st {};
  const int status = finalLink == RegularFile::FinalLink::refuse ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  if (status != 0) {
    // Gone (or a folder on the way gone); any other failure tells nothing about the file.
    return errno == ENOENT || errno == ENOTDIR ? AtName::other : AtName::same;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != device ||
      static_cast<std::uint64_t>(st.st_ino) != inode) {
    return AtName::other;
  }
  // The change time too: a same-size rewrite whose modification time was put back (touch -r,
  // cp -p, rsync -t) still moves it, and nothing but the kernel sets it.
  if (static_cast<std::uint64_t>(st.st_size) != size || nanoseconds(st.st_mtim) != mtimeNs ||
      nanoseconds(st.st_ctim) != ctimeNs) {
    return AtName::rewritten;
  }
  return AtName::same;
}

}  // namespace

std::size_t DescriptorPool::openCount() noexcept { return pool().size(); }
std::uint64_t DescriptorPool::reopenCount() noexcept { return pool().reopens.load(std::memory_order_relaxed); }
std::size_t DescriptorPool::capacity() noexcept { return pool().capacity(); }
void DescriptorPool::setCapacity(std::size_t capacity) noexcept { pool().setCapacity(capacity); }

PooledFile::PooledFile(const std::filesystem::path& path, RegularFile::FinalLink finalLink)
    : PooledFile(RegularFile(path, finalLink), finalLink) {}

PooledFile::PooledFile(RegularFile file, RegularFile::FinalLink finalLink)
    : path_(file.path()), finalLink_(finalLink), size_(file.size()), mtimeNs_(file.modificationTimeNs()) {
  struct stat st {};
  if (::fstat(file.descriptor(), &st) != 0) {
    throw Error(categoryFromErrno(errno), "cannot inspect " + path_.string(), Error::Details{path_, std::nullopt, nullptr});
  }
  device_ = static_cast<std::uint64_t>(st.st_dev);
  inode_ = static_cast<std::uint64_t>(st.st_ino);
  ctimeNs_ = nanoseconds(st.st_ctim);
  id_ = pool().newID();
  // The opening's descriptor serves the first reads; a copy goes to the pool, the original closes
  // with `file`.
  const int fd = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;  // the first read opens it again
  std::shared_ptr<const Descriptor> descriptor;
  try {
    descriptor = std::make_shared<const Descriptor>(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  pool().put(id_, std::move(descriptor));
}

PooledFile::~PooledFile() { release(); }

PooledFile::PooledFile(PooledFile&& other) noexcept
    : path_(std::move(other.path_)),
      finalLink_(other.finalLink_),
      size_(other.size_),
      mtimeNs_(other.mtimeNs_),
      ctimeNs_(other.ctimeNs_),
      device_(other.device_),
      inode_(other.inode_),
      id_(std::exchange(other.id_, 0)),
      replaced_(other.replaced_.load(std::memory_order_relaxed)) {}

PooledFile& PooledFile::operator=(PooledFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    finalLink_ = other.finalLink_;
    size_ = other.size_;
    mtimeNs_ = other.mtimeNs_;
    ctimeNs_ = other.ctimeNs_;
    device_ = other.device_;
    inode_ = other.inode_;
    id_ = std::exchange(other.id_, 0);
    replaced_.store(other.replaced_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  return *this;
}

void PooledFile::release() noexcept {
  if (id_ == 0) return;
  try {
    pool().forget(id_);
  } catch (...) {
    // a lock that cannot be taken: the pool closes the descriptor when it is trimmed
  }
  id_ = 0;
}

void PooledFile::noteReplaced() const noexcept {
  if (!replaced_.exchange(true)) FileReplacements::report(path_);
}

void PooledFile::checkName() const noexcept {
  if (id_ != 0 && atName(path_, finalLink_, device_, inode_, size_, mtimeNs_, ctimeNs_) != AtName::same) noteReplaced();
}

PooledFile::ReadOutcome PooledFile::read(std::uint64_t offset, std::span<std::uint8_t> out) const noexcept {
  if (id_ == 0 || offset > size_ || out.size() > size_ - offset) return ReadOutcome::failed;
  const AtName now = atName(path_, finalLink_, device_, inode_, size_, mtimeNs_, ctimeNs_);
  if (now != AtName::same) noteReplaced();
  // Rewritten in place: even a descriptor still open reads the new bytes now.
  if (now == AtName::rewritten) return ReadOutcome::replaced;
  try {
    std::shared_ptr<const Descriptor> descriptor = pool().find(id_);
    if (!descriptor) {
      if (now == AtName::other) return ReadOutcome::replaced;
      int fd = openSame(path_, finalLink_, device_, inode_);
      if (fd == -EMFILE || fd == -ENFILE) {
        pool().shed();
        fd = openSame(path_, finalLink_, device_, inode_);
      }
      if (fd == -ESTALE || fd == -ENOENT) {
        noteReplaced();  // replaced between the look at the name and the opening
        return ReadOutcome::replaced;
      }
      if (fd < 0) return ReadOutcome::failed;
      try {
        descriptor = std::make_shared<const Descriptor>(fd);
      } catch (...) {
        ::close(fd);
        return ReadOutcome::failed;
      }
      pool().reopens.fetch_add(1, std::memory_order_relaxed);
      pool().put(id_, descriptor);
    }
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::pread(descriptor->fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return ReadOutcome::failed;
      done += static_cast<std::size_t>(n);
    }
    ReadAccounting::report(path_, done);
    return ReadOutcome::done;
  } catch (...) {
    return ReadOutcome::failed;  // no memory for the pool's bookkeeping
  }
}

}  // namespace tarnwick::base
