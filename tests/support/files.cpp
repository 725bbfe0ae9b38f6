#include "files.h"

#include <fstream>
#include <stdexcept>

namespace tarnwick::testing {

namespace {

// The whole file, read a block at a time (a character at a time, a sanitizer build's checks made
// reading FreeDict's 80 MB text the longest part of some cases).
template <typename Buffer>
Buffer readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Buffer out;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!error) out.reserve(size);
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) out.insert(out.end(), block, block + in.gcount());
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return out;
}

}  // namespace

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  return readWhole<std::vector<std::uint8_t>>(path);
}

std::string readText(const std::filesystem::path& path) { return readWhole<std::string>(path); }

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path fixture(const std::filesystem::path& name) {
#ifdef TARNWICK_TEST_DATA_DIR
  return std::filesystem::path(TARNWICK_TEST_DATA_DIR) / name;
#else
  return std::filesystem::path("tests/data") / name;
#endif
}

}  // namespace tarnwick::testing
