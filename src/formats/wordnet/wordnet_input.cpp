/*
 * Loads a whole input file into memory, telling gzip from plain text by the first two bytes and
 * not by the name: a ".ttl" file holding gzip data is inflated, and a ".ttl.gz" file holding plain
 * text is read as it stands. The size limit applies to the stored file and again to the inflated
 * text.
 */
#include "formats/wordnet/wordnet_input.h"

#include <algorithm>
#include <cstdint>

#include "codec/data_store.h"
#include "codec/gzip.h"
#include "codec/gzip_member.h"
#include "formats/wordnet/wordnet_content.h"
#include "text/fold.h"
#include "text/unicode.h"

namespace tarnwick::wordnet {

codec::Bytes readWordNetInput(const std::filesystem::path& url, const std::stop_token& stop) {
  const auto file = codec::FileByteSource::open(url);
  if (file->size() > kMaxWordNetInput) throw WordNetException(WordNetError::inputTooLarge);
  std::uint8_t magic[2] = {0, 0};
  if (file->size() >= sizeof magic && file->readAt(0, magic) && codec::Gzip::hasMagic(codec::ByteView(magic, 2))) {
    // Inflated in steps under the bound of what its compressed bytes can hold: a bomb is
    // refused within its first megabytes, never held.
    codec::GzipMemberLimits limits;
    // The extra byte lets a text just over the limit show itself: its size then fails the test
    // below, while one of exactly the limit passes.
    limits.maxOutput = std::min(kMaxWordNetInput + 1, codec::Gzip::plausibleTextSize(file->size()));
    limits.stop = stop;
    codec::GzipMemberText text;
    try {
      text = codec::Gzip::inflateMember(*file, limits);
    } catch (const codec::GzipException& e) {
      if (e.category() == base::ErrorCategory::tooLarge) throw WordNetException(WordNetError::inputTooLarge);
      throw;
    }
    if (text.size > kMaxWordNetInput) throw WordNetException(WordNetError::inputTooLarge);
    return std::move(text.kept);
  }
  std::optional<codec::Bytes> bytes = file->read(0, file->size());
  if (!bytes) throw base::Error(base::ErrorCategory::unreadable, "cannot read " + url.string(), {url, {}, nullptr});
  return std::move(*bytes);
}

void throwIfCancelled(const std::stop_token& stop) { base::throwIfStopped(stop); }

std::string toNfc(std::string_view text) {
  if (text::isAscii(text)) return std::string(text);
  return text::nfc(text);
}

}  // namespace tarnwick::wordnet
