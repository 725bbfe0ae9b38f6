// The language pair a dictd dictionary states through its file name.
//
// FreeDict names every dictionary after its two languages, "<source>-<target>", each a
// three-letter ISO 639 code: "eng-deu.index" in its own releases, "freedict-eng-deu.index" in
// Debian's packages. Only that pattern with two codes of the table below gives a pair; any
// other name (wn, gcide, jargon, "my-dict", "abc-xyz") gives none. Codes are answered as
// lower-case ISO 639-3 codes, the same texts the TEI reader takes from FreeDict's TEI file
// names, so the dictd and TEI editions of one dictionary fall into one language group; the
// older bibliographic codes ("ger", "fre", "dut" …) are mapped to them ("deu", "fra", "nld").
#pragma once

#include <optional>
#include <string_view>

#include "dict/dictionary_entry.h"

namespace tarnwick::dictd {

// The pair named by an index file's name ("freedict-eng-deu.index", "eng-deu.index.gz"), or
// nothing. Letter case is ignored; the extensions ".index" and then ".gz"/".dz" are removed.
std::optional<dict::LanguagePair> freeDictLanguagePair(std::string_view indexFileName);

// The ISO 639-3 code for a known three-letter code (either form), or nothing.
std::optional<std::string_view> knownLanguageCode(std::string_view code);

}  // namespace tarnwick::dictd
