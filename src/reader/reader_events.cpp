/*
 * Translates the event enumerations to and from their log words and names the kind of an event.
 * One table per enumeration serves both directions, so a word written by rawValue is read back as
 * the same value. The kind names work differently: they are picked by the position of the
 * alternative the variant holds.
 */
#include "reader/reader_events.h"

#include <array>
#include <utility>

namespace tarnwick::reader {
namespace {

// The match is exact, including case: "fullText" gives SearchMode::fullText, while "fulltext" or
// an empty text gives nullopt.
template <class E, std::size_t N>
std::optional<E> fromRaw(std::string_view text, const std::array<std::pair<E, std::string_view>, N>& table) {
  for (const auto& [value, name] : table) {
    if (name == text) return value;
  }
  return std::nullopt;
}
// A value without a row gives an empty view. The names are string literals, so a returned view
// stays valid for the whole run.
template <class E, std::size_t N>
std::string_view toRaw(E value, const std::array<std::pair<E, std::string_view>, N>& table) {
  for (const auto& [candidate, name] : table) {
    if (candidate == value) return name;
  }
  return {};
}

// The size is written out by hand: a new enumerator needs its own row and a larger count. If the
// row is forgotten the code still compiles, but rawValue then returns an empty word.
constexpr std::array<std::pair<SearchMode, std::string_view>, 2> kModes{
    {{SearchMode::headword, "headword"}, {SearchMode::fullText, "fullText"}}};
constexpr std::array<std::pair<StartupFailure, std::string_view>, 2> kFailures{
    {{StartupFailure::historyStore, "historyStore"}, {StartupFailure::dictionaryRegistry, "dictionaryRegistry"}}};
constexpr std::array<std::pair<DiagnosticPhase, std::string_view>, 5> kPhases{
    {{DiagnosticPhase::loading, "loading"},
     {DiagnosticPhase::active, "active"},
     {DiagnosticPhase::stopping, "stopping"},
     {DiagnosticPhase::inactive, "inactive"},
     {DiagnosticPhase::failed, "failed"}}};
constexpr std::array<std::pair<AudioFailure, std::string_view>, 3> kAudio{
    {{AudioFailure::missingResource, "missingResource"},
     {AudioFailure::unsupportedAudio, "unsupportedAudio"},
     {AudioFailure::outputUnavailable, "outputUnavailable"}}};
constexpr std::array<std::pair<RecoverableStore, std::string_view>, 1> kStores{
    {{RecoverableStore::historyStore, "historyStore"}}};

}  // namespace

std::string_view rawValue(SearchMode mode) noexcept { return toRaw(mode, kModes); }
std::string_view rawValue(StartupFailure failure) noexcept { return toRaw(failure, kFailures); }
std::string_view rawValue(DiagnosticPhase phase) noexcept { return toRaw(phase, kPhases); }
std::string_view rawValue(AudioFailure failure) noexcept { return toRaw(failure, kAudio); }
std::string_view rawValue(RecoverableStore store) noexcept { return toRaw(store, kStores); }
std::optional<SearchMode> searchModeFromRawValue(std::string_view text) noexcept { return fromRaw(text, kModes); }
std::optional<StartupFailure> startupFailureFromRawValue(std::string_view text) noexcept {
  return fromRaw(text, kFailures);
}
std::optional<DiagnosticPhase> phaseFromRawValue(std::string_view text) noexcept { return fromRaw(text, kPhases); }
std::optional<AudioFailure> audioFailureFromRawValue(std::string_view text) noexcept {
  return fromRaw(text, kAudio);
}

std::string_view kindName(const ReaderActivity& activity) noexcept {
  // The order must follow the alternatives of ReaderActivity: an ArticleViewed has index 1 and so
  // gives "articleViewed".
  constexpr std::array<std::string_view, 4> names{"searchCompleted", "articleViewed", "startupFailed", "startupReady"};
  return names[activity.index()];
}
std::string_view kindName(const ReaderDiagnosticEvent& event) noexcept {
  // Only the outer kind is named: a SearchCompleted wrapped in diagnostic::Activity gives
  // "activity", and its own name comes from the overload above.
  constexpr std::array<std::string_view, 6> names{"activity", "lifecycle", "operation", "audioFailed",
                                                  "settingWriteFailed", "damagedStoreSetAside"};
  return names[event.index()];
}

}  // namespace tarnwick::reader
