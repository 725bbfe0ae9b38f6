// Deciphering of an MDict key-block information stored with "Encrypted" 2. The key comes from
// the block itself (its checksum field), so no secret from outside the file is involved.
// Pure functions; thread-safe; they never fail.
#pragma once

#include "codec/bytes.h"

namespace tarnwick::mdict::MDictDecryption {

// The stored block with bytes 8 onward deciphered; the 8-byte envelope (type byte, three
// ignored bytes, checksum) passes through. A block shorter than 9 bytes comes back unchanged.
codec::Bytes decryptKeyBlockInfo(codec::ByteView block);

// The chained nibble-swap cipher over `data` with `key`; same length out. An empty key gives
// the input unchanged.
codec::Bytes fastDecrypt(codec::ByteView data, codec::ByteView key);

}  // namespace tarnwick::mdict::MDictDecryption
