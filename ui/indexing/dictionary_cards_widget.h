// DictionaryCardsWidget: one dictionary of the Indexing pane's "Per dictionary" section — its
// title (plain text, elided to the room it has), the total size of its index files in a badge
// ("—" for none), and its three index cards side by side. The widget and its cards are made once
// and updated in place from each publish of the model. UI thread only.
#pragma once

#include <QFrame>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dict/uuid.h"
#include "indexing_panel/indexing_settings_model.h"
#include "ui/indexing/index_card_widget.h"

class QHBoxLayout;
class QLabel;

namespace tarnwick::ui {

class FittedForeignLabel;

class DictionaryCardsWidget final : public QFrame {
  Q_OBJECT

 public:
  DictionaryCardsWidget(const dict::Uuid& id, IndexCardWidget::Actions actions, QWidget* parent = nullptr);

  const dict::Uuid& dictionaryID() const { return id_; }
  // Shows the dictionary's cards (the model keeps Body, Fuzzy, Full text in that order) and the
  // total of its index files, changing only what differs.
  void setCards(std::span<const indexing_panel::IndexCard> cards, std::int64_t totalBytes, const std::string& locale);
  IndexCardWidget* card(const std::string& id) const;
  QString badgeText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  dict::Uuid id_;
  IndexCardWidget::Actions actions_;
  FittedForeignLabel* title_;
  QLabel* badge_;
  QHBoxLayout* row_;
  std::vector<IndexCardWidget*> cards_;
};

}  // namespace tarnwick::ui
