/*
 * Reduces a link to a headword in stages: the link is split into scheme, host and path, links with
 * an outside scheme are refused, the format's own rule is tried, then the generic rule, and the
 * raw target is cleaned last. The target rules return nothing to mean "not mine", which hands the
 * link on to the generic rule, while an empty text counts as an answer and stops there. The
 * functions share no state, and each rule parses the link again for itself.
 */
#include "dict/dictionary_link.h"

#include <array>

#include "text/percent.h"
#include "text/unicode.h"

namespace tarnwick::dict::DictionaryLink {
namespace {

// The parts of a URL or relative reference (RFC 3986) that the rules read.
struct UrlParts {
  std::optional<std::string> scheme;  // lower-cased
  std::optional<std::string> host;    // as written; present only with an authority ("//")
  std::string path;                   // percent-decoded (as written when not decodable)
  std::string_view absolute;          // the whole text as written
};

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string decodedOrAsWritten(std::string_view s) {
  std::optional<std::string> decoded = text::percentDecode(s);
  return decoded ? std::move(*decoded) : std::string(s);
}

UrlParts parseUrl(std::string_view url) {
  UrlParts parts;
  parts.absolute = url;
  std::string_view rest = url;

  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (!rest.empty() && isAsciiAlpha(rest.front())) {
    std::size_t i = 1;
    while (i < rest.size() && (isAsciiAlpha(rest[i]) || isAsciiDigit(rest[i]) || rest[i] == '+' ||
                               rest[i] == '-' || rest[i] == '.')) {
      ++i;
    }
    // Without a colon directly after the scheme characters there is no scheme: "sub/word:x" stops
    // at the slash and stays a path as a whole.
    if (i < rest.size() && rest[i] == ':') {
      parts.scheme = asciiLower(rest.substr(0, i));
      rest.remove_prefix(i + 1);
    }
  }

  // Fragment and query end the path.
  rest = rest.substr(0, rest.find('#'));
  rest = rest.substr(0, rest.find('?'));

  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // User information ends at the last '@', so "user@host" leaves "host".
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
      // When the closing bracket is missing, npos + 1 wraps to 0 and the host becomes empty.
      authority = authority.substr(0, authority.find(']') + 1);  // IPv6 literal keeps its colons
    } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
      authority = authority.substr(0, colon);
    }
    parts.host = std::string(authority);
  }
  parts.path = decodedOrAsWritten(rest);
  return parts;
}

// The last path component, trailing slashes ignored; "/" for a path of slashes only.
std::string lastPathComponent(const std::string& path) {
  // For "a/b//" the end lands on 'b' and the search backwards stops at the slash before it, giving
  // "b".
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
  std::size_t begin = path.rfind('/', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return path.substr(begin, end + 1 - begin);
}

bool isExternal(const UrlParts& parts) {
  static constexpr std::array<std::string_view, 6> kExternal = {"http", "https", "file", "mailto", "ftp", "data"};
  if (!parts.scheme) return false;
  for (std::string_view scheme : kExternal) {
    if (*parts.scheme == scheme) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> mdictTarget(std::string_view url) {
  UrlParts parts = parseUrl(url);
  // An absent scheme also compares unequal, so relative links leave here too.
  if (parts.scheme != "mdict") return std::nullopt;
  if (parts.host) {
    if (*parts.host == "entry") {
      std::size_t first = parts.path.find_first_not_of('/');
      return first == std::string::npos ? std::string() : parts.path.substr(first);
    }
    return parts.host;
  }
  if (!parts.path.empty()) return parts.path;
  return std::nullopt;
}

std::optional<std::string> zimTarget(std::string_view url) {
  UrlParts parts = parseUrl(url);
  if (parts.scheme != "zim") return std::nullopt;
  // The path wins over the host, so the host is used only when no path follows it.
  if (!parts.path.empty()) return parts.path;
  return parts.host;
}

std::optional<std::string> appleTarget(std::string_view url) {
  UrlParts parts = parseUrl(url);
  if (parts.scheme != "x-dictionary") return std::nullopt;
  // The pieces are cut from the link as written, not from the parsed path, so escapes are still
  // encoded here and normalize decodes them. A colon is certain to exist because a scheme was
  // found.
  std::string_view afterScheme = url.substr(url.find(':') + 1);
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    std::size_t colon = afterScheme.find(':', start);
    pieces.push_back(afterScheme.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  // "x-dictionary:d:word:more" splits into "d", "word" and "more" and gives "word"; a link of
  // another shape gives its last piece.
  if (pieces.size() >= 2 && pieces[0] == "d") return std::string(pieces[1]);  // the word comes second
  return std::string(pieces.back());
}

std::optional<std::string> genericTarget(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kLinkSchemes = {"entry", "bword", "lookup", "pwlookup"};
  UrlParts parts = parseUrl(url);
  bool linkScheme = false;
  for (std::string_view scheme : kLinkSchemes) linkScheme = linkScheme || parts.scheme == scheme;
  if (linkScheme) {
    if (parts.host && !parts.host->empty()) return *parts.host + parts.path;
    if (!parts.path.empty()) return parts.path;
    // Reached when the fragment or query cut left nothing: "bword:#x" has an empty path, so the
    // text after the colon, "#x", is returned and normalize makes it "x".
    std::size_t colon = url.find(':');
    return std::string(colon == std::string_view::npos ? url : url.substr(colon + 1));
  }
  // Any other link is taken as a location whose last component is the word: "../A/Word" gives
  // "Word".
  std::string last = lastPathComponent(parts.path);
  if (!last.empty()) return last;
  return parts.host;
}

std::optional<std::string> normalize(std::string_view target) {
  // Decoding comes before trimming, so an escaped slash at either end is removed as well:
  // "%2Fword" gives "word".
  std::string text = decodedOrAsWritten(target);

  // Drop a fragment: skip leading '#', keep up to the next '#'. Only '#' is left as is.
  std::size_t start = text.find_first_not_of('#');
  if (start != std::string::npos) {
    std::size_t end = text.find('#', start);
    text = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

  // Only the ends are trimmed, so "/ice/cream/" keeps its inner slash; a text of slashes alone
  // names nothing.
  std::size_t first = text.find_first_not_of("/\\");
  if (first == std::string::npos) return std::nullopt;
  std::size_t last = text.find_last_not_of("/\\");
  return text.substr(first, last + 1 - first);
}

std::optional<std::string> headwordFrom(std::string_view url, DictionaryFormat format) {
  if (isExternal(parseUrl(url))) return std::nullopt;
  std::optional<std::string> target;
  switch (format) {
    case DictionaryFormat::mdict: target = mdictTarget(url); break;
    case DictionaryFormat::zim: target = zimTarget(url); break;
    case DictionaryFormat::appleDictionary: target = appleTarget(url); break;
    default: break;
  }
  if (!target) target = genericTarget(url);
  if (!target) return std::nullopt;
  return normalize(*target);
}

}  // namespace tarnwick::dict::DictionaryLink
