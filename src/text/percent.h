// Percent-encoding of URL paths (RFC 3986 path characters left as they are) and decoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::text {

// Encodes every byte outside the URL-path set (unreserved, sub-delims, ':', '@', '/').
std::string percentEncodePath(std::string_view utf8);

// Encodes every byte outside the unreserved set (letters, digits, "-._~"): "/", "%", "?", "#",
// space and the sub-delimiters too, so that the text comes back exactly from one decode.
std::string percentEncodeUnreserved(std::string_view utf8);

// Decodes %XX escapes; nothing when an escape is malformed or the result is not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

}  // namespace tarnwick::text
