/*
 * Maps a stage to its word and back. The reverse direction tries the listed stages through the
 * same switch, so the words are spelled once.
 */
#include "library/dictionary_operation_event.h"

#include <array>

namespace tarnwick::library {

namespace {
using Stage = DictionaryOperationEvent::Stage;
// A stage missing from this list could be written but not read back.
constexpr std::array<Stage, 4> kStages = {Stage::started, Stage::completed, Stage::cancelled, Stage::failed};
}  // namespace

std::string_view rawValue(Stage stage) noexcept {
  switch (stage) {
    case Stage::started: return "started";
    case Stage::completed: return "completed";
    case Stage::cancelled: return "cancelled";
    case Stage::failed: return "failed";
  }
  return "failed";
}

std::optional<Stage> operationStageFromRawValue(std::string_view text) noexcept {
  for (const Stage stage : kStages) {
    if (rawValue(stage) == text) return stage;
  }
  return std::nullopt;
}

}  // namespace tarnwick::library
