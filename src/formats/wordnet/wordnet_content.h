// The record model every WordNet reader produces and the WordNet dictionary consumes, and the
// errors they raise.
//
// The model is loose: readers copy what they find; cleaning (word lengths, senses that name no
// stored synset, entries left empty) is the dictionary's job. All types are plain values.
//
// Errors: WordNetException carries a WordNetError and derives from base::Error (inputTooLarge
// and articleBudgetExceeded are tooLarge, invalidXML and invalidExport malformed), with the
// file's path when the dictionary knows it and the error underneath as its cause. Readers also
// let through, unchanged, the codec errors (codec::GzipException, codec::ZipException),
// base::Error for files that cannot be opened (base::RegularFile), nlohmann::json::exception
// for JSON, and throw base::OperationCancelled when their std::stop_token asks them to stop;
// WordNetDictionary turns the foreign ones into WordNetException with the cause kept.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <unordered_map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tarnwick::wordnet {

enum class WordNetError {
  inputTooLarge,          // file or its gzip expansion over 256 MiB; archive over 256 MiB
  invalidXML,             // LMF XML malformed, lacking what is required, or without usable entry
  invalidExport,          // Turtle or archive export malformed, or without usable entry
  articleBudgetExceeded,  // one synset's text over 64 KiB, or an article or all articles over budget
};

class WordNetException : public base::Error {
 public:
  explicit WordNetException(WordNetError error, std::filesystem::path path = {}, std::exception_ptr cause = nullptr);
  WordNetError error() const noexcept { return error_; }

 private:
  WordNetError error_;
};

// Thrown when the caller's stop token asked a read or an opening to stop: the common one.
using OperationCancelled = base::OperationCancelled;

// The limit on any WordNet input, on one archive read and on all articles: 256 MiB.
inline constexpr std::uint64_t kMaxWordNetInput = 268'435'456;
// The limit on the text of one synset: 64 KiB.
inline constexpr std::uint64_t kMaxSynsetText = 65'536;

// One lexical entry: the written forms (lemma first), a one-letter part of speech and the
// synset identifiers of its senses.
struct WordNetEntry {
  std::vector<std::string> words;
  std::string partOfSpeech;
  std::vector<std::string> senses;
  friend bool operator==(const WordNetEntry&, const WordNetEntry&) = default;
};

// The text of one synset.
struct WordNetGroup {
  std::vector<std::string> definitions;
  std::vector<std::string> examples;

  // Drops blank definitions and examples (the rest keep their spaces) and refuses a synset whose
  // kept text passes 64 KiB (exactly 64 KiB is accepted).
  // Throws WordNetException(articleBudgetExceeded).
  static WordNetGroup checked(std::vector<std::string> definitions, std::vector<std::string> examples);

  friend bool operator==(const WordNetGroup&, const WordNetGroup&) = default;
};

struct WordNetContent {
  std::string title;
  std::optional<std::string> language;
  std::vector<WordNetEntry> entries;
  std::unordered_map<std::string, WordNetGroup> groups;  // by synset identifier as the source writes it

  // "Open English Wordnet 2024" for english-wordnet-2024…, "… 2024+" for …-2024-plus…, judged on
  // the lower-cased file name alone; `fallback` for any other name.
  static std::string exportTitle(const std::filesystem::path& url, std::string_view fallback);

  friend bool operator==(const WordNetContent&, const WordNetContent&) = default;
};

}  // namespace tarnwick::wordnet
