// The index side of a library that has no index coordinator: builds nothing, deletes nothing,
// records no deletion epochs, and answers each dictionary's base key (its content fingerprint
// with ":" replaced by "-", or its identifier's upper-case text).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "indexing/registry_interfaces.h"

namespace tarnwick::manager {

class NullLibraryIndexing final : public indexing::LibraryIndexing {
 public:
  explicit NullLibraryIndexing(std::weak_ptr<indexing::DictionaryRegistry> registry)
      : registry_(std::move(registry)) {}

  void close() override {}
  void deleteIndexes(const dict::Uuid&) override {}
  std::vector<std::optional<dict::Uuid>> bodyEpoch(const std::string&) const override { return {}; }
  // A loaded dictionary's ManagedDictionary::indexKey(); else the key of the file the registry
  // lists under the identifier; else the identifier's upper-case text.
  std::string indexKey(const dict::Uuid& id) override;

 private:
  std::weak_ptr<indexing::DictionaryRegistry> registry_;
};

}  // namespace tarnwick::manager
