// Metaphone keys: words that sound alike in English get equal keys. The one definition of the
// phonetic key, used both when the phonetic index files are built and when they are queried.
//
// The word is folded (case- and diacritic-insensitive, no locale) and upper-cased, and every
// character outside A-Z is dropped before any rule looks at it (so "Müller" is coded as
// MULLER and "O'Neil" as ONEIL). The key is made of B F H J K L M N P R S T W X Y, the digit
// 0 for TH, and a vowel only as its first character; it is never truncated. This variant
// differs from the commonly published Metaphone: no rule for TCH ("watch" gives WTX), and G
// before H gives K only at the very start of a word followed by a vowel or nothing ("ghost"
// gives KST, "laugh" gives L).
//
// Thread-safe: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::fuzzy::Phonetics {

// The key of `word`; empty when the word has no letter A-Z after folding.
std::string metaphone(std::string_view word);

}  // namespace tarnwick::fuzzy::Phonetics
