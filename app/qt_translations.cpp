/*
 * Holds at most one translator of Qt's texts and replaces it when follow() is given a different
 * locale.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tarnwick::app {

QtTranslations::QtTranslations(QTranslator& inFront, QObject* parent) : QObject(parent), inFront_(inFront) {}

QtTranslations::~QtTranslations() = default;  // a translator removes itself from the application

void QtTranslations::follow(const std::string& locale) {
  // Without followed_, a first call whose locale equals the initial locale_ would pass for a
  // repeat.
  if (followed_ && locale == locale_) return;
  followed_ = true;
  locale_ = locale;
  auto next = std::make_unique<QTranslator>();
  // "qtbase" holds the widgets' texts; QLocale reads our codes ("zh-Hans" is zh_CN, "pt" pt_BR).
  const QLocale language(QString::fromStdString(locale));
  // QLocale falls back to C for a code it does not know, so that counts as English too.
  const bool english = language.language() == QLocale::English || language.language() == QLocale::C;
  if (english || !next->load(language, QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    next.reset();
  }
  // None before and none now: the installed translators stay untouched.
  if (!translator_ && !next) return;
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  translator_ = std::move(next);
  if (translator_) {
    QCoreApplication::installTranslator(translator_.get());
    // Needed only after an install, since a removal keeps the others in order.
    QCoreApplication::removeTranslator(&inFront_);
    QCoreApplication::installTranslator(&inFront_);
  }
}

}  // namespace tarnwick::app
