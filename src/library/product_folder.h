// The product folder ($XDG_DATA_HOME/Pewterbook by default) and the lock that gives it to one
// process at a time.
//
// The registry and history stores hold a ProductFolderLock on the folder of their database file
// for their whole lifetime: an exclusive flock(2) on "tarnwick.lock" in that folder. A second
// process opening a store on the same folder gets ProductFolderInUse at once instead of writing
// beside the first one and losing changes. Within one process the lock is shared: every store on
// one folder holds the same lock object, released when the last of them goes. The kernel drops
// the lock when the holding process ends, however it ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace tarnwick::library {

inline constexpr std::string_view kProductLockFileName = "tarnwick.lock";

// Another process holds the product folder.
class ProductFolderInUse : public base::Error {
 public:
  explicit ProductFolderInUse(const std::filesystem::path& folder);
};

// The lock file could not be opened or locked for a reason of its own (not another holder): a
// read-only folder, a lock file that is a folder, no space for it. Carries the errno.
class ProductFolderLockFailed : public base::Error {
 public:
  ProductFolderLockFailed(const std::filesystem::path& file, const std::string& what, int error);
  int error() const noexcept { return error_; }

 private:
  int error_;
};

class ProductFolderLock {
 public:
  // The lock of `folder` (which must exist), shared with every holder in this process. Throws
  // ProductFolderInUse when another process holds it, ProductFolderLockFailed when the lock file
  // cannot be opened or locked.
  static std::shared_ptr<ProductFolderLock> acquire(const std::filesystem::path& folder);

  ProductFolderLock(const ProductFolderLock&) = delete;
  ProductFolderLock& operator=(const ProductFolderLock&) = delete;
  ~ProductFolderLock();

  const std::filesystem::path& folder() const noexcept { return folder_; }

  // Whether another process holds the lock of `folder` now: a start that finds it held opens no
  // window on that folder. Creates nothing (no lock file: nobody holds it) and never waits; the
  // look is a shared lock taken and dropped at once, so a process taking the folder in that very
  // moment may find it in use. False when this process holds it or the look fails.
  static bool heldElsewhere(const std::filesystem::path& folder) noexcept;

 private:
  ProductFolderLock(std::filesystem::path folder, int descriptor, int owner)
      : folder_(std::move(folder)), fd_(descriptor), owner_(owner) {}
  std::filesystem::path folder_;
  int fd_;
  int owner_;  // the process that took the lock: a forked child never inherits it as its own
};

namespace ProductFolder {

// IndexStorage::defaultRoot() created with missing parents when absent. Throws base::Error.
std::filesystem::path ensureDefault();

}  // namespace ProductFolder

}  // namespace tarnwick::library
