/*
 * Translates host calls into operations on the shared coordinator, its lifecycle runtime and the
 * current session. Settings go through the host's defaults store with a reporter that turns failed
 * writes into diagnostics. Only a look-up needs several steps in order: a session must exist and
 * activation must be sent before the word is handed over.
 */
#include "session/reader_facade.h"

#include <utility>

namespace tarnwick::session {

std::string_view rawValue(ReaderSearchMode mode) noexcept {
  return mode == ReaderSearchMode::headword ? "headword" : "fullText";
}

std::string_view rawValue(ReaderColorScheme scheme) noexcept {
  switch (scheme) {
    case ReaderColorScheme::system:
      return "system";
    case ReaderColorScheme::light:
      return "light";
    case ReaderColorScheme::dark:
      return "dark";
  }
  return "system";
}

// Compares with the spellings rawValue() produces, so the two directions cannot drift apart. The
// match is exact: "fullText" is found on the second pass, "fulltext" gives nothing.
std::optional<ReaderSearchMode> searchModeFromRawValue(std::string_view text) noexcept {
  for (auto mode : {ReaderSearchMode::headword, ReaderSearchMode::fullText}) {
    if (rawValue(mode) == text) return mode;
  }
  return std::nullopt;
}

std::optional<ReaderColorScheme> colorSchemeFromRawValue(std::string_view text) noexcept {
  for (auto scheme : {ReaderColorScheme::system, ReaderColorScheme::light, ReaderColorScheme::dark}) {
    if (rawValue(scheme) == text) return scheme;
  }
  return std::nullopt;
}

// host_ is declared before coordinator_, so it copies the context before the argument is moved
// into make(). Reversing the two members would copy a moved-from context.
DictionaryReader::DictionaryReader(reader::HostContext host, SessionServices services,
                                   ReaderCoordinator::Options options)
    : host_(host), coordinator_(ReaderCoordinator::make(std::move(host), std::move(services), options)) {
  settings::UserSettings::migrateLegacyArticleBackground(host_.defaults.get(), settingWriteReporter());
}

void DictionaryReader::setIconStyle(ReaderIconStyle style) { coordinator_->iconStyle().set(style); }

void DictionaryReader::setColorScheme(std::optional<ReaderColorScheme> scheme) {
  settings::UserSettings::hostColorScheme.write(host_.defaults, scheme ? std::string(rawValue(*scheme)) : std::string(),
                                                settingWriteReporter());
}

void DictionaryReader::setSelectionActions(reader::ReaderInterop::Actions actions) {
  coordinator_->interop().setSelectionActions(std::move(actions));
}

std::vector<std::string> DictionaryReader::availableDictionaryTitles() const {
  std::vector<std::string> titles;
  // This local reference keeps the session, and so its manager, alive while the titles are copied.
  auto session = coordinator_->currentSession();
  if (!session) return titles;
  for (const auto& dictionary : session->manager()->dictionaries()) titles.push_back(dictionary.title());
  return titles;
}

void DictionaryReader::activate() { coordinator_->activate(); }

void DictionaryReader::deactivate() { coordinator_->deactivate(); }

void DictionaryReader::deactivateAndWait(std::function<void(bool stopped)> done) {
  coordinator_->deactivateAndWait(std::move(done));
}

void DictionaryReader::lookUp(const std::string& word, ReaderSearchMode mode) {
  coordinator_->ensureSession();
  coordinator_->runtime().send(ReaderCoordinator::Machine::Activate{});
  // Asks again after the send, so the word goes to the session the lifecycle state carries now,
  // not to one obtained before activation.
  auto session = coordinator_->ensureSession();
  session->vm()->externalLookup(
      word, mode == ReaderSearchMode::headword ? reader::SearchMode::headword : reader::SearchMode::fullText);
}

runtime::Channel<reader::ReaderDiagnosticEvent> DictionaryReader::diagnosticEvents() const {
  return coordinator_->diagnostics().events();
}

runtime::Channel<reader::ReaderActivity> DictionaryReader::activityEvents() const {
  return coordinator_->activities().events();
}

}  // namespace tarnwick::session
