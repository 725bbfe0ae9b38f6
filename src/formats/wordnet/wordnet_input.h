// Shared steps of the WordNet readers: reading a whole XML or Turtle file within the 256 MiB
// input limit (gzip recognised by its magic bytes), and the cancellation test.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace tarnwick::wordnet {

// The file's bytes, inflated when they start with the gzip magic (in steps, under
// codec::Gzip::plausibleTextSize of the file: a decompression bomb is refused, never held).
// Throws WordNetException(inputTooLarge) for a file or expansion over 256 MiB,
// codec::GzipException for damaged gzip data or a bomb, base::Error when the file cannot be
// opened or read (base::RegularFile: a FIFO or a device is refused at once),
// base::OperationCancelled once `stop` is asked.
codec::Bytes readWordNetInput(const std::filesystem::path& url, const std::stop_token& stop = {});

// Throws base::OperationCancelled when `stop` has been requested.
void throwIfCancelled(const std::stop_token& stop);

// `text` as NFC (ASCII text is returned as is).
std::string toNfc(std::string_view text);

}  // namespace tarnwick::wordnet
