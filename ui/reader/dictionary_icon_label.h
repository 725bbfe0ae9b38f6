// DictionaryIconLabel: a dictionary's picture as a label of its own, for rows that list
// dictionaries (the library pane, the group editor): its sidecar picture or embedded icon, else
// its badge (DictionaryIconCache), drawn again when a picture decoded off the UI thread is
// ready, with the tooltip that goes with it (the title, or "title · format" under a badge) as
// plain text.
#pragma once

#include <QLabel>

#include <string>

#include "library/library_model.h"

namespace tarnwick::ui {

class DictionaryIconLabel final : public QLabel {
  Q_OBJECT

 public:
  // `size`: the square's side in logical pixels; `language`: the reader's interface language.
  DictionaryIconLabel(library::ManagedDictionary dictionary, int size, std::string language, QWidget* parent = nullptr);

 private:
  void refresh();
  library::ManagedDictionary dictionary_;
  int size_;
  std::string language_;
};

}  // namespace tarnwick::ui
