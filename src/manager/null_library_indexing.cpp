/*
 * Works out a dictionary's index key from three sources in turn: a dictionary the registry has
 * loaded, the file recorded in its store, and last the identifier's own text, which also answers
 * once the registry is gone.
 */
#include "manager/null_library_indexing.h"

#include <algorithm>
#include <cctype>

namespace tarnwick::manager {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string NullLibraryIndexing::indexKey(const dict::Uuid& id) {
  const auto registry = registry_.lock();
  if (registry) {
    for (const auto& dictionary : registry->dictionaries()) {
      if (dictionary.id() == id) return dictionary.indexKey();
    }
    if (const auto store = registry->store()) {
      try {
        const std::string text = id.toString();
        for (const auto& record : store->registered()) {
          // Letter case is ignored, so a record that spells the identifier differently from
          // toString() still matches.
          if (!equalsIgnoringCase(record.id, text)) continue;
          // Only the first matching record is tried.
          if (auto key = library::IndexKey::deriveForSourceAt(std::filesystem::path(record.mainPath))) return *key;
          break;
        }
      } catch (...) {
        // An unreadable registry leaves the identifier as the key.
      }
    }
  }
  return library::upperCaseText(id);
}

}  // namespace tarnwick::manager
