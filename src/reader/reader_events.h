// The reader's event values: activities (a few user-level facts, for usage statistics) and
// diagnostic events (every activity plus lifecycle phases, dictionary operation stages and audio
// failures and failed settings writes, for a problem report). None carries user content: no
// query, headword, title or path (a setting's key is the program's own name).
// Every enumeration has a raw value equal to its case name; those words are the format of the
// application's diagnostic log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dict/dictionary_format.h"
#include "library/dictionary_operation_event.h"

namespace tarnwick::reader {

enum class SearchMode { headword, fullText };
enum class StartupFailure { historyStore, dictionaryRegistry };

namespace activity {
// A headword or full-text search was applied; hasResults: its result list is not empty.
struct SearchCompleted {
  SearchMode mode;
  bool hasResults;
  friend bool operator==(const SearchCompleted&, const SearchCompleted&) = default;
};
// An entry was shown as the current visit; the format of its dictionary.
struct ArticleViewed {
  dict::DictionaryFormat format;
  friend bool operator==(const ArticleViewed&, const ArticleViewed&) = default;
};
// The start-up job could not open one of the reader's databases.
struct StartupFailed {
  StartupFailure failure;
  friend bool operator==(const StartupFailed&, const StartupFailed&) = default;
};
struct StartupReady {
  friend bool operator==(const StartupReady&, const StartupReady&) = default;
};
}  // namespace activity

using ReaderActivity =
    std::variant<activity::SearchCompleted, activity::ArticleViewed, activity::StartupFailed, activity::StartupReady>;

enum class DiagnosticPhase { loading, active, stopping, inactive, failed };
enum class AudioFailure { missingResource, unsupportedAudio, outputUnavailable };
// A reader database that can be started afresh when it is damaged (the registry cannot: it is
// the user's library, and its damage fails the start).
enum class RecoverableStore { historyStore };

namespace diagnostic {
struct Activity {
  ReaderActivity activity;
  friend bool operator==(const Activity&, const Activity&) = default;
};
struct Lifecycle {
  DiagnosticPhase phase;
  friend bool operator==(const Lifecycle&, const Lifecycle&) = default;
};
struct Operation {
  library::DictionaryOperationEvent event;
  friend bool operator==(const Operation&, const Operation&) = default;
};
struct AudioFailed {
  AudioFailure failure;
  friend bool operator==(const AudioFailed&, const AudioFailed&) = default;
};
// A setting of the catalogue could not be written to the host's settings store (the store keeps
// its previous value); `key` is the setting's key.
struct SettingWriteFailed {
  std::string key;
  friend bool operator==(const SettingWriteFailed&, const SettingWriteFailed&) = default;
};
// A damaged database was moved aside ("<file>.damaged") and the reader started with an empty one.
struct DamagedStoreSetAside {
  RecoverableStore store;
  friend bool operator==(const DamagedStoreSetAside&, const DamagedStoreSetAside&) = default;
};
}  // namespace diagnostic

using ReaderDiagnosticEvent = std::variant<diagnostic::Activity, diagnostic::Lifecycle, diagnostic::Operation,
                                           diagnostic::AudioFailed, diagnostic::SettingWriteFailed,
                                           diagnostic::DamagedStoreSetAside>;

// Raw values: the case names ("headword", "fullText", "historyStore", "loading",
// "missingResource" …).
std::string_view rawValue(SearchMode mode) noexcept;
std::string_view rawValue(StartupFailure failure) noexcept;
std::string_view rawValue(DiagnosticPhase phase) noexcept;
std::string_view rawValue(AudioFailure failure) noexcept;
std::string_view rawValue(RecoverableStore store) noexcept;
std::optional<SearchMode> searchModeFromRawValue(std::string_view text) noexcept;
std::optional<StartupFailure> startupFailureFromRawValue(std::string_view text) noexcept;
std::optional<DiagnosticPhase> phaseFromRawValue(std::string_view text) noexcept;
std::optional<AudioFailure> audioFailureFromRawValue(std::string_view text) noexcept;

// The case names of the events themselves: "searchCompleted", "articleViewed", "startupFailed",
// "startupReady"; "activity", "lifecycle", "operation", "audioFailed", "settingWriteFailed",
// "damagedStoreSetAside".
std::string_view kindName(const ReaderActivity& activity) noexcept;
std::string_view kindName(const ReaderDiagnosticEvent& event) noexcept;

}  // namespace tarnwick::reader
