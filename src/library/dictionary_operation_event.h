// One stage of a long-running dictionary operation, for diagnostics: loading a dictionary file,
// or building one index type of a dictionary. It names no dictionary, title or path.
#pragma once

#include <optional>
#include <string_view>

#include "indexes/index_storage.h"

namespace tarnwick::library {

class DictionaryOperationEvent {
 public:
  enum class Kind { loading, indexing };
  enum class Stage { started, completed, cancelled, failed };

  static DictionaryOperationEvent loading(Stage stage) noexcept { return {Kind::loading, IndexType::body, stage}; }
  static DictionaryOperationEvent indexing(IndexType type, Stage stage) noexcept { return {Kind::indexing, type, stage}; }

  Kind kind() const noexcept { return kind_; }
  Stage stage() const noexcept { return stage_; }
  // The index type of an indexing event; nothing for a loading event.
  std::optional<IndexType> indexType() const noexcept {
    return kind_ == Kind::indexing ? std::optional<IndexType>(type_) : std::nullopt;
  }

  // Loading events compare their stages, indexing events index type and stage; a loading event
  // never equals an indexing event.
  friend bool operator==(const DictionaryOperationEvent& a, const DictionaryOperationEvent& b) noexcept {
    if (a.kind_ != b.kind_ || a.stage_ != b.stage_) return false;
    return a.kind_ == Kind::loading || a.type_ == b.type_;
  }

 private:
  DictionaryOperationEvent(Kind kind, IndexType type, Stage stage) noexcept : kind_(kind), type_(type), stage_(stage) {}
  Kind kind_;
  IndexType type_;  // meaningful for indexing events only
  Stage stage_;
};

// "started", "completed", "cancelled", "failed".
std::string_view rawValue(DictionaryOperationEvent::Stage stage) noexcept;
// Exactly one of the four words (case-sensitive); nothing otherwise.
std::optional<DictionaryOperationEvent::Stage> operationStageFromRawValue(std::string_view text) noexcept;

}  // namespace tarnwick::library

template <>
struct std::hash<tarnwick::library::DictionaryOperationEvent::Stage> {
  std::size_t operator()(tarnwick::library::DictionaryOperationEvent::Stage stage) const noexcept {
    return std::hash<std::string_view>()(tarnwick::library::rawValue(stage));
  }
};
