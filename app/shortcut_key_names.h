// ShortcutKeyNames: the names of the keys in shortcuts (Ctrl, Shift, Alt, Left, …) in the interface
// language. Qt writes a shortcut's native text — the one menus and our tooltips show — with key
// names it asks the installed translators for, under the context "QShortcut"; this translator
// answers them from the "keys" string tables (l10n/tables/keys) in the selected interface language
// (shell::HostL10n), so the Quit entry reads "Strg+Q" in German, and joins keys with a plain "+".
// A key the tables name is answered even where its name is the English one; any other context and
// key is left to Qt (its translations for the interface language, see QtTranslations, or English). Installed by the application delegate
// for its lifetime; the language is read at every look-up, so a new choice shows as soon as a menu
// or tooltip is laid out again. Look-ups may come from any thread (HostL10n is thread-safe).
#pragma once

#include <QTranslator>

namespace tarnwick::app {

class ShortcutKeyNames : public QTranslator {
 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

}  // namespace tarnwick::app
