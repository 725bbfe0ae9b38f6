// Shared steps of the WordNet readers: reading a whole XML or Turtle file within the 256 MiB
// input limit (gzip recognised by its magic bytes), and the cancellation test.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "codec/bytes.h"

namespace tarnwick::wordnet {

// The file's bytes, inflated when they start with the gzip magic.
// Throws WordNetException(inputTooLarge) for a file or expansion over 256 MiB,
// codec::GzipException for damaged gzip data, base::Error when the file cannot be opened or read
// (base::RegularFile: a FIFO or a device is refused at once).
codec::Bytes readWordNetInput(const std::filesystem::path& url);

// Throws base::OperationCancelled when `stop` has been requested.
void throwIfCancelled(const std::stop_token& stop);

// `text` as NFC (ASCII text is returned as is).
std::string toNfc(std::string_view text);

}  // namespace tarnwick::wordnet
