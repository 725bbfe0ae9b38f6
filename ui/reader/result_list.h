// ResultList: the shown results in one section per dictionary (grouped by the view model by
// dictionary identifier), each section collapsible with the dictionary's icon and title; picking
// a row is one call, setSelectedEntryID. A section's icon is its dictionary's picture (its own
// or its badge, DictionaryIconCache) with the tooltip that goes with it, as plain text. Collapsed sections are remembered by their group key
// for the life of the view. A restored selection is applied 50 ms after it is published.
// Keys: Up and Down step from row to row across the sections (collapsed ones and the section
// headers are passed over) and select as a click does, Home and End go to the first and last
// row, Page Up and Page Down a page among the rows; Left and Right collapse and open the
// current section; Return on a row opens its article for reading (articleOpened, the window moves
// the focus into the article), on a section header it collapses or opens the section.
// A click into the empty room under the rows keeps the selection (and its article); a click on a
// section's title opens or closes it and keeps the selection too. A row whose
// selection or focus changes is painted again across the whole pane, its indentation too.
#pragma once

#include <QItemSelectionModel>
#include <QSet>
#include <QTreeWidget>

class QKeyEvent;
class QMouseEvent;

#include <memory>
#include <string>
#include <vector>

namespace tarnwick::lookup {
class LookupViewModel;
}
namespace tarnwick::library {
class ManagedDictionary;
}

namespace tarnwick::ui {

class ResultList final : public QTreeWidget {
  Q_OBJECT

 public:
  explicit ResultList(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent = nullptr);
  // Rebuilds the sections from the view model's shown results.
  void showResults();
  // Marks the view model's selected row.
  void showSelection();
  // Headword labels of every row, section by section ("Title: a, b").
  QStringList sectionTexts() const;
  int rowCount() const;
  QString selectedLabel() const;
  // The query whose results the list shows.
  const std::string& shownQuery() const { return shownQuery_; }

 Q_SIGNALS:
  // Return on a row: the user wants to read its article.
  void articleOpened();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  static constexpr int kSectionIconSize = 14;
  void applyRestored();
  void repaintRow(const QModelIndex& index);
  // The row `step` rows before (-1) or after (+1) the current item among the rows on show.
  QTreeWidgetItem* rowBeside(int step) const;
  // The rows of the open sections, in order.
  std::vector<QTreeWidgetItem*> shownRows() const;
  QTreeWidgetItem* rowAtOrNear(QTreeWidgetItem* item, int step) const;
  void selectRow(QTreeWidgetItem* row);
  void showSectionIcon(QTreeWidgetItem& section, const library::ManagedDictionary& dictionary);
  // The icons of the sections whose pictures were decoded since the last call.
  void showReadyIcons();
  std::shared_ptr<lookup::LookupViewModel> vm_;
  QSet<QString> collapsed_;
  QSet<QString> readyIcons_;  // dictionary identifiers
  bool applying_ = false;
  std::string shownQuery_;
};

}  // namespace tarnwick::ui
