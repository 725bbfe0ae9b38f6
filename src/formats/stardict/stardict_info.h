// The StarDict information file (<base>.ifo): a signature line, then key=value lines.
//
// parse() reads text already decoded from UTF-8. Lines end at any Unicode line break
// (LF, VT, FF, CR, NEL, LS, PS; CR LF counts once); blank lines are dropped everywhere. The
// first line must begin with "StarDict's dict ifo file" (case-sensitive; anything may
// follow). Each further line splits at its first '='; the key is trimmed of horizontal white
// space, the value kept verbatim (it may hold '='). Known keys (exact, case-sensitive) set the
// fields below; unknown keys and lines without '=' are skipped; a repeated key overwrites.
// Integer values are an optional sign and decimal digits within the signed 64-bit range,
// nothing else; a count that does not parse becomes absent, idxoffsetbits becomes 32.
// A value; pure; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::stardict {

struct StarDictInfo {
  std::optional<std::string> bookname;          // "bookname": the title and its language pair
  std::optional<std::int64_t> wordCount;        // "wordcount": a cheap count for probes
  std::optional<std::int64_t> synWordCount;     // "synwordcount": kept, not used
  std::optional<std::int64_t> idxFileSize;      // "idxfilesize": kept, not checked
  std::int64_t idxOffsetBits = 32;              // "idxoffsetbits": 64 is refused by the reader
  std::optional<std::string> sameTypeSequence;  // "sametypesequence": how article blocks decode
  std::optional<std::string> version;           // "version": kept, not checked
  std::optional<std::string> description;       // "description": kept

  // Throws StarDictError::notAnIfoFile(url) when the signature line is missing; `url` serves
  // only as that payload.
  static StarDictInfo parse(std::string_view text, const std::filesystem::path& url);

  friend bool operator==(const StarDictInfo&, const StarDictInfo&) = default;
};

}  // namespace tarnwick::stardict
