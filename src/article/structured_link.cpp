/*
 * Builds the two internal link forms and takes them apart again. The payload is percent-encoded on
 * the way out, so the parser can match a prefix, treat all that follows as one encoded string and
 * decode it once.
 */
#include "article/structured_link.h"

#include "text/percent.h"

namespace tarnwick::article {

namespace {

constexpr std::string_view kLookupPrefix = "quillet://lookup/";
constexpr std::string_view kSoundHost = "quillet://sound";

}  // namespace

std::string crossReferenceURL(std::string_view word) {
  return std::string(kLookupPrefix) + text::percentEncodeUnreserved(word);
}

std::string soundURL(std::string_view name) { return std::string(kSoundHost) + "/" + text::percentEncodeUnreserved(name); }

StructuredLink parseStructuredLink(std::string_view href) {
  if (href.substr(0, kLookupPrefix.size()) == kLookupPrefix) {
    const std::string_view path = href.substr(kLookupPrefix.size());
    auto word = text::percentDecode(path);
    return CrossReferenceLink{word ? std::move(*word) : std::string(path)};
  }
  if (href.substr(0, kSoundHost.size()) == kSoundHost) {
    const std::string_view rest = href.substr(kSoundHost.size());
    if (rest.empty() || rest.front() != '/') {
      // "quillet://soundx…" is another host; "quillet://sound" alone names nothing.
      if (!rest.empty() && rest.front() != '?' && rest.front() != '#') return OtherLink{};
      return SoundLink{};
    }
    auto name = text::percentDecode(rest.substr(1));
    return SoundLink{name ? std::move(*name) : std::string()};
  }
  return OtherLink{};
}

}  // namespace tarnwick::article
