// The internal links of structured article text: a cross-reference is "quillet://lookup/" and
// the headword, a sound "quillet://sound/" and the file name of the sound in the dictionary's
// resources. Every byte outside the unreserved set (letters, digits, "-._~") is percent-encoded,
// "/" and "%" included, and reading a link decodes the whole path after the host exactly once,
// so "and/or", "C/C++", "50%25" and "a%20b" come back exactly as they were written.
// Scheme and host are compared exactly (case-sensitive). Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tarnwick::article {

struct CrossReferenceLink {
  std::string word;
  friend bool operator==(const CrossReferenceLink&, const CrossReferenceLink&) = default;
};
struct SoundLink {
  std::string name;  // empty when the link names no sound
  friend bool operator==(const SoundLink&, const SoundLink&) = default;
};
struct OtherLink {
  friend bool operator==(const OtherLink&, const OtherLink&) = default;
};
using StructuredLink = std::variant<CrossReferenceLink, SoundLink, OtherLink>;

std::string crossReferenceURL(std::string_view word);
std::string soundURL(std::string_view name);

// What a link of the article text points to. A cross-reference whose path does not decode is
// taken as written; a sound link whose path does not decode, or has no "/", names no sound.
StructuredLink parseStructuredLink(std::string_view href);

}  // namespace tarnwick::article
