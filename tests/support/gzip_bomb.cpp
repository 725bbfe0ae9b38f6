/*
 * Writes compressed files and noise piece by piece through buffers of fixed size, so a huge output
 * needs little memory. Both gzip writers use the same deflate loop and differ only in the callback
 * that hands it the next piece. The noise goes to the end of a file as it is, without compression.
 */
#include "gzip_bomb.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace tarnwick::testing {

namespace {

// Deflates what `next` hands out (an empty piece ends it) into a gzip member at `path`.
template <typename Next>
void writeGzip(const std::filesystem::path& path, Next&& next) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own.
  if (deflateInit2(&zs, 9, Z_DEFLATED, MAX_WBITS + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::vector<unsigned char> buffer(1 << 16);
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const std::string_view piece = next();
    // The empty piece becomes Z_FINISH, so the last round adds no input and only drains what zlib
    // still holds, then the trailer.
    flush = piece.empty() ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    zs.avail_in = static_cast<uInt>(piece.size());
    // A full output buffer may mean that more is waiting, so deflate runs again until it leaves
    // room.
    do {
      zs.next_out = buffer.data();
      zs.avail_out = static_cast<uInt>(buffer.size());
      deflate(&zs, flush);
      out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size() - zs.avail_out));
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  // Flushing here brings out a late write error, which the stream's destructor would swallow.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

void writeGzipBomb(const std::filesystem::path& path, std::uint64_t zeros) {
  const std::vector<char> block(1 << 20, 0);
  std::uint64_t left = zeros;
  writeGzip(path, [&] {
    // For 2.5 MiB of zeros the pieces are 1 MiB, 1 MiB and 0.5 MiB, then an empty one that ends
    // the member.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    left -= n;
    return std::string_view(block.data(), n);
  });
}

void appendNoise(const std::filesystem::path& path, std::uint64_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  std::mt19937_64 noise(77);
  std::vector<char> block(1 << 20);
  for (std::uint64_t left = count; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<char>(noise());
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void writeGzipFile(const std::filesystem::path& path, std::string_view text) {
  bool given = false;
  writeGzip(path, [&] {
    // The second call ends the member. An empty `text` ends it at the first call, which gives a
    // valid member with no content.
    if (given) return std::string_view();
    given = true;
    return text;
  });
}

}  // namespace tarnwick::testing
