// QtTranslations: Qt's own texts — the file dialogs ("Look in:", "Files of type:"), the standard
// buttons ("OK", "Cancel", "Save"), the message boxes — in the interface language. They are Qt's
// translations (Debian's qt6-translations-l10n, in Qt's translations folder), loaded for the
// language and installed on the application; a new language swaps them, and Qt retranslates its
// open dialogs and buttons when the swap is announced. English, and a language Qt has no texts
// for, leave Qt's own English.
//
// The translator given as `inFront` (the key names of shortcuts) keeps answering before Qt's:
// Qt asks the translator installed last first, so it is installed again after every swap.
#pragma once

#include <QObject>

#include <memory>
#include <string>

class QTranslator;

namespace tarnwick::app {

class QtTranslations final : public QObject {
 public:
  QtTranslations(QTranslator& inFront, QObject* parent);
  ~QtTranslations() override;

  // Qt's texts for `locale`, a code of the interface languages ("fr", "zh-Hans").
  void follow(const std::string& locale);
  // Whether Qt's texts of a language other than English are installed.
  bool installed() const { return translator_ != nullptr; }

 private:
  QTranslator& inFront_;
  std::unique_ptr<QTranslator> translator_;
  std::string locale_;
  bool followed_ = false;
};

}  // namespace tarnwick::app
