// Why a save failed, as the windows say it: the reasons users meet in the interface language (an
// export or report save, a change the settings or the dictionary registry could not keep), any
// other in the system's words.
#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include "base/error.h"
#include "indexes/sqlite_database.h"
#include "ui/setting_write_notice.h"
#include "ui/write_failure_text.h"

namespace tarnwick::ui {
namespace {

TEST(WriteFailureText, TheReasonsUsersMeetAreInTheInterfaceLanguage) {
  struct Case {
    int error;
    const char* locale;
    QString text;
  };
  const Case cases[] = {
      {ENOSPC, "de", QStringLiteral("Kein Speicherplatz mehr auf dem Gerät.")},
      {EROFS, "de", QStringLiteral("Schreibgeschütztes Dateisystem.")},
      {EACCES, "fr", QStringLiteral("Permission refusée.")},
      {EPERM, "en", QStringLiteral("Permission denied.")},
      {ENOENT, "es", QStringLiteral("La carpeta no existe.")},
      {EDQUOT, "ru", QStringLiteral("Превышена дисковая квота.")},
      {EIO, "ja", QStringLiteral("入出力エラーです。")},
      {ENAMETOOLONG, "de", QStringLiteral("File name too long")},  // none of ours: the system's words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(writeFailureText(base::AtomicWriteFailure{base::AtomicWriteFailure::Step::replace, c.error}, c.locale),
              c.text);
  }
}

// The registry's own failure (its database's error, wrapped by the manager) reads as a settings
// failure does.
TEST(WriteFailureText, TheRegistrysSaveFailureIsInTheInterfaceLanguage) {
  struct Case {
    int sqliteCode;
    QString text;
  };
  const Case cases[] = {
      {13, QStringLiteral("Die Änderung konnte nicht gespeichert werden: Kein Speicherplatz mehr auf dem Gerät.")},
      {10 | (3 << 8), QStringLiteral("Die Änderung konnte nicht gespeichert werden: Ein-/Ausgabefehler.")},
      {3, QStringLiteral("Die Änderung konnte nicht gespeichert werden: Zugriff verweigert.")},
      {1, QStringLiteral("Die Änderung konnte nicht gespeichert werden: no such table: dictionaries")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqliteCode);
    SettingWriteNotice notice([] { return std::string("de"); });
    const auto cause = std::make_exception_ptr(
        library::sqlite::SQLiteError(c.sqliteCode, "no such table: dictionaries", "step", "/nowhere/Registry.sqlite"));
    notice.showFailure(base::Error(base::ErrorCategory::unreadable, "the dictionary registry could not be saved",
                                   {.cause = cause}));
    EXPECT_EQ(notice.text(), c.text);
  }
}

}  // namespace
}  // namespace tarnwick::ui
