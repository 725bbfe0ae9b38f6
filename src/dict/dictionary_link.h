// Turns a link inside an HTML article into the headword it names, by the rules of the
// dictionary format whose article holds it: "bword:", "entry://", "lookup:", "pwlookup:" links,
// MDict's "mdict://entry/…", ZIM's "zim:" and relative paths, Apple's "x-dictionary:d:word:…".
// Links to the outside world (http, https, file, mailto, ftp, data — any letter case) name no
// headword. Stateless pure functions; callable from any thread; never throw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dict/dictionary_format.h"

namespace tarnwick::dict::DictionaryLink {

// The headword `url` names, or nothing when it names none.
std::optional<std::string> headwordFrom(std::string_view url, DictionaryFormat format);

// The format rules and the generic rule; each gives the raw target before normalisation.
std::optional<std::string> mdictTarget(std::string_view url);
std::optional<std::string> zimTarget(std::string_view url);
std::optional<std::string> appleTarget(std::string_view url);
std::optional<std::string> genericTarget(std::string_view url);

// Percent-decodes (left as is when malformed), drops a "#fragment", trims '/' and '\' from both
// ends; nothing when the result is empty.
std::optional<std::string> normalize(std::string_view target);

}  // namespace tarnwick::dict::DictionaryLink
