// Writes the Babylon regression inputs that are too big to commit: a BGL file of about 1 MB whose
// gzip member inflates to MIB MiB of zero bytes (a block stream of empty blocks). At 1024 MiB the
// stream is exactly the reader's inflation cap and every empty block is parsed; at 1025 MiB the
// inflation passes the cap and must be refused.
// Usage: fuzz_make_bgl_bomb OUT_FILE MIB (kept when it exists).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT_FILE MIB\n", argv[0]);
    return 2;
  }
  const std::filesystem::path path = argv[1];
  if (std::filesystem::exists(path)) return 0;
  std::filesystem::create_directories(path.parent_path());
  std::vector<unsigned char> out = {0x12, 0x34, 0x00, 0x01, 0x00, 0x06};  // signature, gzip at 6
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  const std::vector<unsigned char> zeros(1 << 20, 0);
  std::vector<unsigned char> buffer(1 << 16);
  const int steps = std::atoi(argv[2]);
  for (int i = 0; i < steps; ++i) {
    z.next_in = const_cast<unsigned char*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    const int flush = i + 1 == steps ? Z_FINISH : Z_NO_FLUSH;
    int status;
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&z, flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  const std::filesystem::path partial = path.string() + ".part";
  std::ofstream file(partial, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  file.close();
  std::filesystem::rename(partial, path);
  std::printf("wrote %s (%zu bytes)\n", path.c_str(), out.size());
  return 0;
}
