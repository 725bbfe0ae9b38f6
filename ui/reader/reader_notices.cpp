#include "ui/reader/reader_notices.h"

#include <algorithm>

#include <QFontMetrics>
#include <QKeySequence>

#include "l10n/settings_l10n.h"
#include "lookup/lookup_view_model.h"
#include "lookup/no_result_message.h"
#include "settings/user_settings.h"
#include "shell/host_l10n.h"
#include "text/unicode.h"
#include "ui/foreign_text.h"
#include "ui/reader/reader_controls.h"

namespace tarnwick::ui {

namespace {

std::optional<std::string> languageOf(const lookup::LookupViewModel& vm) {
  const std::string locale = vm.published().uiLocale.get();
  return locale.empty() ? std::nullopt : std::optional<std::string>(locale);
}

// The settings window's key (the Preferences… command's).
QString preferencesKey() { return QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText); }

}  // namespace

QString preferencesPlace(const lookup::LookupViewModel& vm, std::string_view pane) {
  const auto language = languageOf(vm);
  const QString separator = QStringLiteral(" \u203a ");
  return withoutMnemonic(qs(shell::HostL10n::render("Edit", {}, language))) + separator +
         qs(shell::HostL10n::render("Preferences\u2026", {}, language)) + separator +
         qs(l10n::SettingsL10n::render(pane, {}, language));
}

ReaderNotice libraryLoadingNotice(const lookup::LookupViewModel& vm) {
  return {readerText(vm, "Loading library\u2026"), QString()};
}

ReaderNotice emptyLibraryNotice(const lookup::LookupViewModel& vm) {
  return {readerText(vm, "No dictionaries loaded"),
          readerText(vm, "Add dictionaries in %@ (%@).",
                     {preferencesPlace(vm, "Library").toStdString(), preferencesKey().toStdString()})};
}

ReaderNotice noResultNotice(const lookup::LookupViewModel& vm, const std::string& word, bool searchedNothing) {
  const bool nearWords = settings::UserSettings::fuzzyFallback.value(vm.defaults().get());
  const lookup::NoResultMessage message = lookup::noResultMessage(
      vm.published().searchMode.get(), vm.published().fullTextAvailable.get(), nearWords, searchedNothing);
  ReaderNotice notice;
  // The word as typed (or followed from a link) keeps its own direction inside the sentence.
  notice.title = readerText(vm, message.title, {isolated(std::string(text::trim(word)))});
  if (message.hintNamesSetting) {
    const auto language = languageOf(vm);
    notice.subtitle = readerText(vm, message.hint,
                                 {l10n::SettingsL10n::render("Fuzzy matching", {}, language),
                                  preferencesPlace(vm, "Behavior").toStdString()});
  } else {
    notice.subtitle = readerText(vm, message.hint);
  }
  return notice;
}

NamedTitles namedTitles(const QStringList& titles, const QFont& font, int widest, qsizetype named) {
  const QFontMetrics metrics(font);
  QStringList shown;
  bool shortened = titles.size() > named;
  for (qsizetype i = 0; i < std::min(titles.size(), named); ++i) {
    // Each title as every title is shown (its line feeds and direction controls as symbols).
    const QString title = visibleForeignText(titles[i], metrics, Qt::ElideRight, widest);
    shortened = shortened || title != visibleForeignText(titles[i]);
    shown << title;
  }
  if (titles.size() > named) shown << QStringLiteral("\u2026");
  QStringList whole;
  for (const QString& title : titles) whole << visibleForeignText(title);
  return NamedTitles{shown.join(QStringLiteral(" \u00b7 ")), shortened ? foreignToolTip(whole.join(QLatin1Char('\n'))) : QString()};
}

}  // namespace tarnwick::ui
