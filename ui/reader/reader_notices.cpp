/*
 * Words what the reader says when it has no entry to show: the library is loading, is empty, could
 * not be opened, or holds nothing for the word. A notice is a title and a subtitle, whose lines
 * are joined by line feeds. Sentences are rendered in the interface language the view model
 * publishes, while file names, looked-up words and dictionary titles come from outside and pass
 * through the foreign-text helpers before they are put in. The last function fits a list of titles
 * into one line and keeps the full list for a tooltip.
 */
#include "ui/reader/reader_notices.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QFontMetrics>
#include <QKeySequence>

#include "l10n/settings_l10n.h"
#include "lookup/lookup_view_model.h"
#include "lookup/no_result_message.h"
#include "base/memory_budget.h"
#include "manager/unavailable_reason.h"
#include "settings/user_settings.h"
#include "shell/host_l10n.h"
#include "text/unicode.h"
#include "ui/foreign_text.h"
#include "ui/library/pane_texts.h"
#include "ui/reader/reader_controls.h"

namespace tarnwick::ui {

namespace {

// The published interface language in the form the render functions take: no value when the view
// model publishes an empty locale.
std::optional<std::string> languageOf(const lookup::LookupViewModel& vm) {
  const std::string locale = vm.published().uiLocale.get();
  return locale.empty() ? std::nullopt : std::optional<std::string>(locale);
}

// The settings window's key (the Preferences… command's).
QString preferencesKey() { return QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText); }

}  // namespace

// Builds a path such as "Edit › Preferences… › Library", where `pane` is the settings text key of
// the last step. The Edit title is a menu's and may carry an Alt mnemonic, which would show as a
// stray "&" or "(&E)" in the middle of a sentence, so it is stripped.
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

namespace {

// How many unavailable dictionaries the notice names; the rest are counted.
constexpr std::size_t kNamedUnavailable = 3;

}  // namespace

QString unavailableSentence(const lookup::LookupViewModel& vm, const manager::UnavailableReason& reason) {
  const std::string locale = vm.published().uiLocale.get();
  // The sentence names the file without its directories, and in its visible form, since a file
  // name may hold control or direction characters.
  const std::string file = visibleForeignText(reason.file.filename().string());
  // Each kind but `other` returns its own sentence from inside the switch. Damage and size are
  // told more closely when the cause or the exceeded budget is known; a value not tested for falls
  // through to the general sentence of its kind.
  switch (reason.kind) {
    case manager::UnavailableKind::missingFile: return panes::text(locale, "The file “%@” could not be found.", {file});
    case manager::UnavailableKind::noPermission:
      return panes::text(locale, "You do not have permission to read the file “%@”.", {file});
    case manager::UnavailableKind::tooManyOpenFiles:
      return panes::text(locale, "The file “%@” could not be opened because too many files are open.", {file});
    case manager::UnavailableKind::unreadable: return panes::text(locale, "The file “%@” could not be read.", {file});
    case manager::UnavailableKind::damaged:
      if (reason.cause == manager::DamageCause::cutShort) return panes::text(locale, "The file “%@” is cut short.", {file});
      if (reason.cause == manager::DamageCause::notItsIndex) {
        return panes::text(locale, "The file “%@” does not belong with its index.", {file});
      }
      return panes::text(locale, "The file “%@” is damaged.", {file});
    case manager::UnavailableKind::unsupportedFormat:
      return panes::text(locale, "The file “%@” is not in a dictionary format that can be read.", {file});
    case manager::UnavailableKind::tooLarge:
      if (reason.budget == base::BudgetMeasure::entries) {
        return panes::text(locale, "The file “%@” holds more entries than the library may keep.", {file});
      }
      if (reason.budget == base::BudgetMeasure::memory) {
        return panes::text(locale, "The file “%@” needs more memory than the library may use.", {file});
      }
      return panes::text(locale, "The file “%@” is too large to open.", {file});
    case manager::UnavailableKind::changing:
      return panes::text(locale, "The files of “%@” are changing. It opens again once they settle.", {file});
    case manager::UnavailableKind::other: break;
  }
  // Reached for a reason without a sentence of its own: its raw line is shown as it came,
  // untranslated, with the same treatment as other foreign text.
  return visibleForeignText(qs(reason.line));
}

namespace {

// Every registered dictionary is unavailable: that, and why, rather than an empty library.
ReaderNotice unavailableLibraryNotice(const lookup::LookupViewModel& vm,
                                      const std::vector<manager::UnavailableReason>& reasons) {
  QStringList lines;
  // Names the first three reasons in the order given. With five, the subtitle has three sentences,
  // then "…and 2 more.", then the advice; with three or fewer the counting line is left out.
  for (std::size_t i = 0; i < std::min(reasons.size(), kNamedUnavailable); ++i) {
    lines << unavailableSentence(vm, reasons[i]);
  }
  if (reasons.size() > kNamedUnavailable) {
    lines << readerText(vm, "…and %@ more.", {std::to_string(reasons.size() - kNamedUnavailable)});
  }
  // The two placeholders take the place in the menus first and then the key that opens the
  // settings, so a translation has both ways there.
  lines << readerText(vm, "Restore their files or remove their registrations in %@ (%@).",
                      {preferencesPlace(vm, "Library").toStdString(), preferencesKey().toStdString()});
  return {readerText(vm, "No registered dictionary could be loaded"), lines.join(QLatin1Char('\n'))};
}

}  // namespace

ReaderNotice emptyLibraryNotice(const lookup::LookupViewModel& vm) {
  // Unavailable dictionaries come first: telling the user to add some would mislead when they are
  // registered and merely failed to open.
  if (const auto reasons = vm.unavailableReasons(); !reasons.empty()) return unavailableLibraryNotice(vm, reasons);
  return {readerText(vm, "No dictionaries loaded"),
          readerText(vm, "Add dictionaries in %@ (%@).",
                     {preferencesPlace(vm, "Library").toStdString(), preferencesKey().toStdString()})};
}

ReaderNotice noResultNotice(const lookup::LookupViewModel& vm, const std::string& word, lookup::SearchReach reach,
                            const std::vector<dict::Uuid>& unsearched) {
  // Whether near words are tried is read from the stored setting at each call, so the hint follows
  // a change of it.
  const bool nearWords = settings::UserSettings::fuzzyFallback.value(vm.defaults().get());
  // The choice of words is left to `noResultMessage`, which gets the search mode, whether full
  // text is available, the near-word setting, how far the search reached and any build failure
  // among the `unsearched` dictionaries. It answers with text keys, rendered here.
  const lookup::NoResultMessage message =
      lookup::noResultMessage(vm.published().searchMode.get(), vm.published().fullTextAvailable.get(), nearWords,
                              reach, vm.fullTextBuildFailure(unsearched));
  ReaderNotice notice;
  // The word as typed (or followed from a link) keeps its own direction inside the sentence.
  notice.title = readerText(vm, message.title, {isolated(std::string(text::trim(word)))});
  // A hint that names the setting takes two arguments, in this order: the setting's title as the
  // settings window words it, and the path to its pane. The other hints are rendered without
  // arguments.
  if (message.hintNamesSetting) {
    const auto language = languageOf(vm);
    notice.subtitle = readerText(vm, message.hint,
                                 {l10n::SettingsL10n::render("Fuzzy matching", {}, language),
                                  preferencesPlace(vm, "Behavior").toStdString()});
  } else {
    notice.subtitle = readerText(vm, message.hint);
  }
  // Why the builds failed, as the index's card says it.
  if (!message.buildFailure.empty()) {
    // Two renderings, one inside the other: the failure's own key becomes a sentence, its control
    // characters are made visible, and the result fills the placeholder of the line that reports
    // the failed build. It follows the hint on a line of its own.
    notice.subtitle += QLatin1Char('\n') + readerText(vm, lookup::kBuildFailedLine,
                                                       {text::visibleControls(readerText(vm, message.buildFailure).toStdString())});
  }
  return notice;
}

// Joins up to `named` titles into one line, each cut to `widest` as measured in `font`, which
// should be the font the line is drawn with. Five titles with `named` 3 give "A · B · C · …" and a
// tooltip listing all five, one to a line. The tooltip stays empty when nothing was left out or
// cut.
NamedTitles namedTitles(const QStringList& titles, const QFont& font, int widest, qsizetype named) {
  const QFontMetrics metrics(font);
  QStringList shown;
  bool shortened = titles.size() > named;
  for (qsizetype i = 0; i < std::min(titles.size(), named); ++i) {
    // Each title as every title is shown (its line feeds and direction controls as symbols).
    const QString title = visibleForeignText(titles[i], metrics, Qt::ElideRight, widest);
    // Compared with the visible form, not the raw title: a title that merely had a line feed
    // replaced by its symbol does not count as shortened.
    shortened = shortened || title != visibleForeignText(titles[i]);
    shown << title;
  }
  if (titles.size() > named) shown << QStringLiteral("\u2026");
  QStringList whole;
  for (const QString& title : titles) whole << visibleForeignText(title);
  return NamedTitles{shown.join(QStringLiteral(" \u00b7 ")), shortened ? foreignToolTip(whole.join(QLatin1Char('\n'))) : QString()};
}

}  // namespace tarnwick::ui
