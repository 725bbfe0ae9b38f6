/*
 * Makes a fixture folder once and hands it to later callers for as long as its stamp matches. One
 * lock file per fixture name covers the check, the making and the publishing, so a second process
 * waits and then finds the finished folder. A fixture counts as finished only when both the folder
 * and a stamp file with the expected text exist.
 */
#include "shared_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace tarnwick::testing {

namespace fs = std::filesystem;

namespace {

// Holds an exclusive lock on a file for its lifetime.
class FileLock {
 public:
  explicit FileLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) {
      // A signal can interrupt the wait, so the lock is asked for again.
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

std::string fileStamp(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  const auto time = fs::last_write_time(file, error);
  return std::to_string(size) + ":" + std::to_string(time.time_since_epoch().count());
}

fs::path sharedFixture(const std::string& name, const std::string& stamp,
                       const std::function<bool(const fs::path&)>& make) {
  const fs::path root = TARNWICK_FIXTURE_DIR;
  std::error_code error;
  fs::create_directories(root, error);
  const FileLock lock(root / (name + ".lock"));
  if (!lock.held()) return {};
  const fs::path folder = root / name;
  const fs::path stampFile = root / (name + ".stamp");
  if (fs::is_directory(folder, error) && fs::exists(stampFile, error) && readAll(stampFile) == stamp) return folder;
  fs::remove_all(folder, error);
  fs::remove(stampFile, error);
  // `make` works under another name, so a half-made fixture does not appear as the finished
  // folder. The name lies under the same root, which lets a plain rename publish it. What a killed
  // run left there is cleared first.
  const fs::path partial = root / (name + ".partial");
  fs::remove_all(partial, error);
  fs::create_directories(partial, error);
  bool made = false;
  try {
    made = make(partial);
  } catch (...) {
    made = false;
  }
  if (!made) {
    fs::remove_all(partial, error);
    return {};
  }
  fs::rename(partial, folder, error);
  if (error) return {};
  // The stamp comes last: a process killed before this line leaves a folder without a stamp, which
  // the next call makes again.
  std::ofstream(stampFile, std::ios::binary | std::ios::trunc) << stamp;
  return folder;
}

}  // namespace tarnwick::testing
