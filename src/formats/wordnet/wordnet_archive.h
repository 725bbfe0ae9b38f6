// A zip archive holding a WordNet: the JSON export (entries-*.json and <pos>.<lexfile>.json at
// the archive root) or the classic database files (data.*, index.*, optional *.exc for noun,
// verb, adj and adv, in one folder of the archive).
//
// Opening settles the layout; one of the two readers then turns it into a WordNetContent. Every
// read may extract at most 256 MiB in total; a member's declared size is checked against what
// is left before it is inflated. The archive file itself is limited to 256 MiB.
//
// Errors (see wordnet_content.h): WordNetException inputTooLarge, invalidExport,
// articleBudgetExceeded; base::Error for a file that cannot be opened (base::RegularFile);
// codec::ZipException; nlohmann::json::exception for JSON that does not parse or lacks a
// required key; OperationCancelled (tested before each member read and each line or file).
// The value keeps the archive open; it is used by one thread and then dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codec/zip_archive.h"
#include "formats/wordnet/wordnet_content.h"

namespace tarnwick::wordnet {

class WordNetArchive {
 public:
  struct Json {
    std::vector<std::string> entries;  // entries-*.json, ascending
    std::vector<std::string> groups;   // <pos>.<lexfile>.json, ascending
    friend bool operator==(const Json&, const Json&) = default;
  };
  struct Database {
    std::string prefix;  // "" for the archive root, else a folder path ending in "/"
    friend bool operator==(const Database&, const Database&) = default;
  };
  using Layout = std::variant<Json, Database>;

  // The database parts of speech: file-name suffix and part-of-speech letter.
  struct Part {
    std::string_view suffix;
    std::string_view letter;
  };
  static constexpr Part kParts[4] = {{"noun", "n"}, {"verb", "v"}, {"adj", "a"}, {"adv", "r"}};

  // Opens the archive and recognises its layout.
  explicit WordNetArchive(const std::filesystem::path& url);

  const Layout& layout() const noexcept { return layout_; }
  const std::filesystem::path& url() const noexcept { return archive_.url(); }

  // The reader of the layout found.
  WordNetContent read(std::stop_token stop = {}) const;
  WordNetContent readJSON(const std::vector<std::string>& entryFiles, const std::vector<std::string>& groupFiles,
                          std::stop_token stop = {}) const;
  WordNetContent readDatabase(const std::string& prefix, std::stop_token stop = {}) const;

  // The member's bytes, lowering `budget` by their length. Fails with invalidExport when the
  // member is absent or its declared size passes 256 MiB or the budget; with
  // base::MemoryBudgetExceeded when the members read since readJSON or readDatabase began would inflate past
  // what the archive's bytes can plausibly hold (codec::Gzip::plausibleTextSize).
  codec::Bytes bytes(std::string_view name, std::int64_t& budget, const std::stop_token& stop) const;

 private:
  std::uint64_t fileBytes_ = 0;         // the archive's own size
  mutable std::uint64_t inflated_ = 0;  // what bytes() inflated since a read began
  codec::ZipArchive archive_;
  Layout layout_;
};

}  // namespace tarnwick::wordnet
