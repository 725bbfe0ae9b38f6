// The RDF Turtle export of a WordNet (W3C ontolex and lime vocabularies, WordNet terms under
// "wn:"), plain or gzip-compressed, read line by line into a WordNetContent.
//
// Not a general Turtle parser: it understands the export's layout (a subject starts at the first
// column, one predicate per indented line, a gloss's "rdf:value" on a line of its own) and joins
// entries, forms, senses and synsets by identifier after the whole file is read, so subjects may
// come in any order. Lines over 256 KiB and gloss text over 64 KiB per subject are refused.
//
// Errors (see wordnet_content.h): WordNetException inputTooLarge, invalidExport,
// articleBudgetExceeded; GzipException; std::system_error; nlohmann::json::exception for a
// literal whose escapes are not JSON escapes; OperationCancelled. A file without any entry reads
// without error (the dictionary refuses it). Blocking; no shared state.
#pragma once

#include <filesystem>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "formats/wordnet/wordnet_content.h"

namespace tarnwick::wordnet::WordNetTurtle {

WordNetContent read(const std::filesystem::path& url, std::stop_token stop = {});

// The scan alone over data already in memory (not compressed); `url` gives the title.
WordNetContent parse(const std::filesystem::path& url, std::span<const std::uint8_t> data, std::stop_token stop = {});

// The first term of a piece of a line: an IRI in angle brackets, or the text up to white space,
// "," or ";" (a lone "." is no term).
std::string token(std::string_view piece);

// The double-quoted literal at the start of `piece`, its JSON escapes resolved.
// Throws WordNetException(invalidExport) or nlohmann::json::exception.
std::string literal(std::string_view piece);

}  // namespace tarnwick::wordnet::WordNetTurtle
