// Whole bzip2 streams decoded over libbz2, under an output cap. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "codec/bytes.h"

namespace tarnwick::sdict {

// The decoded stream, or nothing on any error, a stream that ends early, or output over
// `maxOutput` bytes (exactly the cap is accepted). Bytes after the stream are ignored.
std::optional<codec::Bytes> decompressBzip2(codec::ByteView data, std::uint64_t maxOutput);

}  // namespace tarnwick::sdict
