// The seam between the library (the dictionary manager) and its index side (the index
// coordinator). The manager owns its coordinator through LibraryIndexing; the coordinator
// refers back to the manager only weakly, through DictionaryRegistry, and treats a registry
// that has gone away as an empty library. Everything here runs on the UI executor.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "dict/dictionary_source.h"
#include "dict/uuid.h"
#include "indexes/index_storage.h"
#include "library/library_model.h"
#include "library/library_store.h"

namespace tarnwick::indexing {

// The read side of the library that the index side uses.
class DictionaryRegistryReading {
 public:
  virtual ~DictionaryRegistryReading() = default;
  // The loaded dictionaries in library order.
  virtual const std::vector<library::ManagedDictionary>& dictionaries() const = 0;
  // The loaded dictionary with this identifier, or null; valid until the library next changes.
  // The default walks the list; a library of thousands answers it without a walk.
  virtual const library::ManagedDictionary* find(const dict::Uuid& id) const {
    for (const auto& dictionary : dictionaries()) {
      if (dictionary.id() == id) return &dictionary;
    }
    return nullptr;
  }
  // The registry store; none while the library has no registry attached.
  virtual std::shared_ptr<library::LibraryStoring> store() const = 0;
  // Where the index folders live.
  virtual library::IndexStorage indexStorage() const = 0;
  // The change hook: run on the UI executor after every change of the library.
  virtual std::function<void()> onChange() const = 0;
  virtual void setOnChange(std::function<void()> hook) = 0;
};

// How the index side changes a dictionary's index switches and source. Each sets the switch of
// the loaded dictionary, persists it in the store and runs the change hook; all four do
// nothing once the library is closed or when the dictionary is not loaded.
class DictionaryIndexMutating {
 public:
  virtual ~DictionaryIndexMutating() = default;
  virtual void setIndexingEnabled(bool enabled, const dict::Uuid& id) = 0;
  virtual void setFuzzyEnabled(bool enabled, const dict::Uuid& id) = 0;
  virtual void setFullTextEnabled(bool enabled, const dict::Uuid& id) = 0;
  // Puts a newly loaded source and its companions in place of the dictionary's, with the given
  // indexing switch.
  virtual void replaceSource(const dict::Uuid& id, dict::DictionarySourcePtr source,
                             std::optional<library::DictionaryCompanions> companions, bool indexingEnabled) = 0;
};

// The library as the index coordinator sees it; the dictionary manager is the one conformer.
class DictionaryRegistry : public DictionaryRegistryReading, public DictionaryIndexMutating {};

// What the library asks of its index coordinator.
class LibraryIndexing {
 public:
  virtual ~LibraryIndexing() = default;
  // Ends the coordinator: no mutation, build or key confirmation runs after it.
  virtual void close() = 0;
  // Records and submits the deletion of a loaded dictionary's index folder unless another
  // loaded dictionary shares its key. Returns at once.
  virtual void deleteIndexes(const dict::Uuid& id) = 0;
  // The deletion epochs recorded for a key's index folder and for its body index.
  virtual std::vector<std::optional<dict::Uuid>> bodyEpoch(const std::string& key) const = 0;
  // The dictionary's index key: the confirmed key once known, the base key until then.
  virtual std::string indexKey(const dict::Uuid& id) = 0;
  // The key the library confirmed for a dictionary it has just restored, with the file's
  // whole-file hash when it was taken: used as the confirmed key unless one is known already.
  virtual void adoptConfirmedKey(const dict::Uuid&, const std::string&, const std::optional<std::string>&) {}
};

// Makes the coordinator of a library; the manager calls it once, on first use.
using LibraryIndexingFactory = std::function<std::shared_ptr<LibraryIndexing>(std::weak_ptr<DictionaryRegistry>)>;

}  // namespace tarnwick::indexing
