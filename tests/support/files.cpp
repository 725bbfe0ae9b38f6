/*
 * Moves whole files between disk and memory in binary mode, so that no byte is translated on the
 * way. Both readers share one template that differs only in the container it fills. The path
 * helpers either build a path under the test data folder or pick, from fixed lists, the files that
 * exist on this machine.
 */
#include "files.h"

#include <fstream>
#include <initializer_list>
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
  // The size only saves regrowing the buffer. On an error file_size returns the largest value,
  // which must not reach reserve(); the loop below finds the end by itself.
  if (!error) out.reserve(size);
  // A short last block makes read() fail but still shows in gcount(), so it is kept: 70000 bytes
  // arrive as 65536, then 4464, then 0, which ends the loop.
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) out.insert(out.end(), block, block + in.gcount());
  // The loop stops in the same way at the end of the file and on a read error; only bad() tells
  // them apart.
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
  // Without the macro the path is relative, so the test must run from the folder that holds
  // tests/data.
  return std::filesystem::path("tests/data") / name;
#endif
}

namespace {

// Keeps the order of `names` and drops the missing ones, so the result is empty when none is
// installed.
std::vector<std::filesystem::path> present(const std::filesystem::path& folder,
                                           std::initializer_list<const char*> names) {
  std::vector<std::filesystem::path> out;
  for (const char* name : names) {
    if (std::filesystem::exists(folder / name)) out.push_back(folder / name);
  }
  return out;
}

}  // namespace

std::vector<std::filesystem::path> debianDictdIndexes() {
  // dict-devil, dict-elements, dict-foldoc, dict-freedict-deu-eng, dict-freedict-eng-deu,
  // dict-freedict-eng-hin, dict-gcide, dict-jargon, dict-vera, dict-wn
  return present("/usr/share/dictd",
                 {"devil.index", "elements.index", "foldoc.index", "freedict-deu-eng.index", "freedict-eng-deu.index",
                  "freedict-eng-hin.index", "gcide.index", "jargon.index", "vera.index", "wn.index"});
}

std::vector<std::filesystem::path> debianStarDictIfos() {
  return present("/usr/share/stardict/dic", {"XMLittre.ifo", "czech-cizi.ifo"});  // stardict-xmlittre, stardict-czech
}

}  // namespace tarnwick::testing
