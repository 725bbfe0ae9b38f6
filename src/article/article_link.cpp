/*
 * Writes and reads quillet links. The two builders percent-encode the name, so it cannot bring a
 * '/', '?' or '%' of its own into the link; parseArticleLink sorts an href by its case-sensitive
 * prefix and decodes the name again.
 */
#include "article/article_link.h"

#include "text/percent.h"

namespace tarnwick::article {

namespace {

constexpr std::string_view kLookupPrefix = "quillet://lookup/";
constexpr std::string_view kSoundHost = "quillet://sound";

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percentEncodeUnreserved(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    // The unsigned cast keeps c >> 4 within 0 to 15 for bytes above 0x7F. The letter é, bytes C3
    // A9, becomes %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string crossReferenceURL(std::string_view word) {
  return std::string(kLookupPrefix) + percentEncodeUnreserved(word);
}

std::string soundURL(std::string_view name) { return std::string(kSoundHost) + "/" + percentEncodeUnreserved(name); }

ArticleLink parseArticleLink(std::string_view href) {
  if (href.substr(0, kLookupPrefix.size()) == kLookupPrefix) {
    const std::string_view path = href.substr(kLookupPrefix.size());
    auto word = text::percentDecode(path);
    // A path that does not decode is kept as it stands, while a sound name that does not decode
    // becomes empty.
    return CrossReferenceLink{word ? std::move(*word) : std::string(path)};
  }
  // kSoundHost has no closing slash, so the next byte must decide whether the host really ends
  // here.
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
