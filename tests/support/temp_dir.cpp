/*
 * Creates a folder with a unique name and removes its whole tree on destruction, ignoring errors
 * there because a destructor must not throw.
 */
#include "temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tarnwick::testing {

namespace {

std::filesystem::path defaultBase() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

}  // namespace

TempDir::TempDir() : TempDir(defaultBase()) {}

TempDir::TempDir(const std::filesystem::path& base) {
  std::string pattern = (base / "tarnwick-test-XXXXXX").string();
  // mkdtemp replaces the Xs in place, so `pattern` holds the real name afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarnwick::testing
