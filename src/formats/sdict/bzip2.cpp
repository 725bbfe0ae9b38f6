#include "formats/sdict/bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>

namespace tarnwick::sdict {

std::optional<codec::Bytes> decompressBzip2(codec::ByteView data, std::uint64_t maxOutput) {
  if (data.empty() || data.size() > UINT_MAX) return std::nullopt;
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return std::nullopt;
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data.data()));
  stream.avail_in = static_cast<unsigned int>(data.size());
  // Decode straight into the result, growing it geometrically up to the cap (one byte past it,
  // so that output over the cap is seen).
  const std::uint64_t limit = maxOutput + 1;
  codec::Bytes out(static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::max<std::uint64_t>(4096, data.size() * 4))));
  std::uint64_t produced = 0;
  int status = BZ_OK;
  while (true) {
    if (produced == out.size()) {
      if (out.size() >= limit) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, 2 * std::uint64_t{out.size()})));
    }
    const std::uint64_t room = std::min<std::uint64_t>(out.size() - produced, UINT_MAX);
    stream.next_out = reinterpret_cast<char*>(out.data() + produced);
    stream.avail_out = static_cast<unsigned int>(room);
    const unsigned int availIn = stream.avail_in;
    status = BZ2_bzDecompress(&stream);
    produced += room - stream.avail_out;
    if (status != BZ_OK) break;
    if (stream.avail_in == availIn && stream.avail_out == room) break;  // no progress: the input ended early
  }
  BZ2_bzDecompressEnd(&stream);
  if (status != BZ_STREAM_END || produced > maxOutput) return std::nullopt;
  out.resize(static_cast<std::size_t>(produced));
  return out;
}

}  // namespace tarnwick::sdict
