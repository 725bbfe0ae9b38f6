/*
 * Opens a dictionary file for the tool by detecting its format, filling in a load request and
 * handing both to the format table's loader; it also vets words typed on the command line. An
 * index root switches on snapshots and pairing records, and indexing too if a key can be derived.
 */
#include "readers.h"

#include <stdexcept>

#include "dict/open_context.h"
#include "library/detection.h"
#include "library/format_table.h"
#include "indexes/index_storage.h"
#include "runtime/task_pool.h"
#include "runtime/uuid.h"
#include "text/decode.h"

namespace tarnwick::tools {

std::optional<OpenedDictionary> openDictionary(const std::filesystem::path& path,
                                               const std::optional<std::filesystem::path>& indexRoot,
                                               const dict::OpeningCache* openings, const dict::OpeningCache* pairings) {
  const auto format = library::DictionaryTypes::detect(path, /*sniffContents=*/true);
  if (!format) return std::nullopt;
  dict::OpenContext context;
  context.pool = &runtime::TaskPool::shared();
  context.openings = openings;
  context.pairings = pairings != nullptr ? pairings : openings;
  // The id is random, so opening the same file twice gives two different ids.
  library::LoadSpec request{runtime::Uuid::random(), path};
  // Without a storage folder of its own (--index) the tool keeps no snapshots in the user's
  // library storage; --openings names a folder for them.
  request.openingSnapshots = indexRoot.has_value();
  request.pairingRecords = indexRoot.has_value();
  if (indexRoot) {
    // Without a key, indexing is not switched on here, but the load still goes ahead.
    if (std::optional<std::string> key = library::IndexKey::deriveForSourceAt(path)) {
      request.indexingEnabled = true;
      request.indexKey = std::move(*key);
    }
  }
  auto result = library::DictionaryTypes::typeFor(*format).load(request, library::IndexStorage(indexRoot), context);
  return OpenedDictionary{std::move(result.source), *format, std::move(result.companions)};
}

// Hands back the caller's own string, so the result is valid only as long as that string.
const std::string& requireUtf8Word(const std::string& word) {
  if (text::checkUtf8(word) == text::Utf8Check::invalid) {
    throw std::runtime_error("the word is not valid UTF-8: " + word);
  }
  return word;
}

}  // namespace tarnwick::tools
