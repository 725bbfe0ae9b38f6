// WordNet LMF XML (LexicalResource / Lexicon / LexicalEntry, Synset; one lexicon per file),
// plain or gzip-compressed, read into a WordNetContent with a streaming libxml2 SAX parser.
//
// Only lemmas, forms, senses' synsets and synsets' definitions and examples are kept. Safety:
// no network, no external subset, no entity substitution; a document that declares any entity is
// refused, as are more than 64 nested elements and synset text over 64 KiB.
//
// Errors (see wordnet_content.h): WordNetException inputTooLarge, invalidXML,
// articleBudgetExceeded (which wins over every other failure of the parse); GzipException;
// std::system_error; OperationCancelled. Blocking; runs on the calling thread; no shared state.
#pragma once

#include <filesystem>
#include <span>
#include <stop_token>

#include "formats/wordnet/wordnet_content.h"

namespace tarnwick::wordnet::WordNetXML {

WordNetContent read(const std::filesystem::path& url, std::stop_token stop = {});

// The parse alone, over a document already in memory (not compressed).
WordNetContent parse(std::span<const std::uint8_t> document, std::stop_token stop = {});

}  // namespace tarnwick::wordnet::WordNetXML
