#include "formats/wordnet/wordnet_input.h"


#include "codec/data_store.h"
#include "codec/gzip.h"
#include "formats/wordnet/wordnet_content.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::wordnet {

codec::Bytes readWordNetInput(const std::filesystem::path& url) {
  const auto file = codec::FileByteSource::open(url);
  if (file->size() > kMaxWordNetInput) throw WordNetException(WordNetError::inputTooLarge);
  std::optional<codec::Bytes> bytes = file->read(0, file->size());
  if (!bytes) throw base::Error(base::ErrorCategory::unreadable, "cannot read " + url.string(), {url, {}, nullptr});
  if (codec::Gzip::hasMagic(*bytes)) {
    codec::Bytes inflated = codec::Gzip::decompress(*bytes, kMaxWordNetInput + 1);
    if (inflated.size() > kMaxWordNetInput) throw WordNetException(WordNetError::inputTooLarge);
    return inflated;
  }
  return std::move(*bytes);
}

void throwIfCancelled(const std::stop_token& stop) { base::throwIfStopped(stop); }

std::string toNfc(std::string_view text) {
  if (text::isAscii(text)) return std::string(text);
  return text::nfc(text);
}

}  // namespace tarnwick::wordnet
