// A temporary folder under $TMPDIR (or /tmp) that is removed with everything in it when destroyed.
#pragma once

#include <filesystem>

namespace tarnwick::testing {

class TempDir {
 public:
  TempDir();
  // Under `base` instead.
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnwick::testing
