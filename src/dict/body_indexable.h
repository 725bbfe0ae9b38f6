// What a source supplies when its articles are copied into a body index database.
// A reader that offers it inherits both DictionarySource and BodyIndexable; callers find it with
// dynamic_cast. Threading: const and safe to call from several threads at once.
#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <optional>
#include <string>
#include <vector>

#include "dict/dictionary_entry.h"

namespace tarnwick::dict {

class BodyIndexable {
 public:
  virtual ~BodyIndexable() = default;

  // Visits every article, one at a time and in the dictionary's order, each body in the form
  // the format's index-backed source later serves it. Only the entry being visited needs to be
  // in memory. Throws base::OperationCancelled when `stop` is asked to stop (checked every few
  // hundred entries).
  virtual void forEachIndexEntry(const std::function<void(IndexableEntry&&)>& visit,
                                 std::stop_token stop = {}) const = 0;
  // Every article at once, as forEachIndexEntry visits them (tests and small dictionaries).
  std::vector<IndexableEntry> indexEntries() const;
  virtual std::string indexTitle() const = 0;
  // The file location recorded as the index's source.
  virtual std::filesystem::path indexSourceURL() const = 0;
  // A style sheet for the articles. Default: none.
  virtual std::optional<std::string> indexCSS() const { return std::nullopt; }
};

}  // namespace tarnwick::dict
