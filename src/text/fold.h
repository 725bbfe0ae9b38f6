// The folded headword: the one key under which headwords are compared everywhere
// (headword maps, prefix lists, de-duplication, trigram and phonetic keys).
//
// fold(s) = NFC( ligatures-written-out( drop-nonspacing-marks( NFD( default-case-fold(s) ) ) ) ),
// with no locale; the ligatures written out are œ → oe, æ → ae and ĳ → ij.
// ASCII input takes a fast path (lower-casing only). Invalid UTF-8 is decoded leniently
// (U+FFFD) first. Thread-safe (per-thread scratch buffers, no shared mutable state).
// Example: "Résumé", "RESUME" → "resume"; "straße" → "strasse"; "ΟΔΟΣ", "οδός" → "οδοσ";
// "Cœur" → "coeur"; letters that are not a base plus a mark stay ("ø", "ł").
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::text {

// Bumped whenever fold() could give a different result for some input; stored with every
// index so that indexes built with another fold are rebuilt.
inline constexpr int kFoldVersion = 2;  // 2: œ, æ and ĳ written out

std::string fold(std::string_view utf8);

// fold(utf8) appended to `out`: building many keys into one buffer costs no string of its own
// per key.
void foldAppend(std::string_view utf8, std::string& out);

// True when every byte is ASCII.
bool isAscii(std::string_view bytes) noexcept;

}  // namespace tarnwick::text
