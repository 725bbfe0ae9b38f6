#include <unicode/locid.h>

#include "l10n/indexing_log.h"
#include "l10n/library_l10n.h"
#include "l10n/reader_l10n.h"

namespace tarnwick::l10n {

namespace {
std::string defaultLocaleName() { return icu::Locale::getDefault().getName(); }
}  // namespace

const ModuleTexts& LibraryL10n::texts() {
  static const ModuleTexts texts("library", kInterfaceLanguages);
  return texts;
}

const ModuleTexts& ReaderL10n::texts() {
  static const ModuleTexts texts("reader", kInterfaceLanguages);
  return texts;
}

LibraryLocalizer LibraryLocalizer::current() { return {defaultLocaleName()}; }
ReaderLocalizer ReaderLocalizer::current() { return {defaultLocaleName()}; }

const runtime::Logger& indexingLog() {
  static const runtime::Logger log("com.vantor.Pewterbook", "indexing");
  return log;
}

}  // namespace tarnwick::l10n
