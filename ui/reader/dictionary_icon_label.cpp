/*
 * Ties one label to the process's icon cache: the constructor subscribes to iconReady, and both
 * the constructor and that signal run refresh(), which asks the cache afresh for picture and
 * tooltip.
 */
#include "ui/reader/dictionary_icon_label.h"

#include "ui/foreign_text.h"

#include "ui/reader/dictionary_icon_cache.h"
#include "ui/reader/reader_controls.h"

namespace tarnwick::ui {

DictionaryIconLabel::DictionaryIconLabel(library::ManagedDictionary dictionary, int size, std::string language,
                                         QWidget* parent)
    : QLabel(parent), dictionary_(std::move(dictionary)), size_(size), language_(std::move(language)) {
  setObjectName(QStringLiteral("dictionary.icon"));
  setFixedSize(size, size);
  const QString id = QString::fromStdString(dictionary_.id().toString());
  connect(&DictionaryIconCache::shared(), &DictionaryIconCache::iconReady, this, [this, id](const QString& ready) {
    // The signal names a dictionary, not a label, so each label skips those that are not its own.
    if (ready == id) refresh();
  });
  refresh();
}

void DictionaryIconLabel::refresh() {
  auto& icons = DictionaryIconCache::shared();
  setPixmap(icons.icon(dictionary_, size_, devicePixelRatioF()));
  setToolTip(foreignToolTip(icons.toolTip(dictionary_, size_, devicePixelRatioF(), language_)));
}

}  // namespace tarnwick::ui
