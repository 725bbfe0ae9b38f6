#include "ui/reader/result_list.h"

#include "ui/foreign_text.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lookup/lookup_view_model.h"
#include "ui/engine_signal.h"
#include "ui/reader/dictionary_icon_cache.h"
#include "ui/reader/reader_controls.h"

namespace tarnwick::ui {

namespace {
constexpr int kRowIdRole = Qt::UserRole + 1;
constexpr int kGroupKeyRole = Qt::UserRole + 2;
constexpr int kSourceRole = Qt::UserRole + 3;
}  // namespace

ResultList::ResultList(std::shared_ptr<lookup::LookupViewModel> vm, QWidget* parent)
    : QTreeWidget(parent), vm_(std::move(vm)) {
  setObjectName("reader.results");
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setIndentation(12);
  setUniformRowHeights(false);
  setIconSize(QSize(14, 14));
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(true);
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    if (applying_ || !item || !item->parent()) return;  // a section header or a no-selection click
    if (const auto id = runtime::Uuid::parse(item->data(0, kRowIdRole).toString().toStdString())) {
      vm_->setSelectedEntryID(*id);
    }
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    if (!applying_) collapsed_.insert(item->data(0, kGroupKeyRole).toString());
  });
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    if (!applying_) collapsed_.remove(item->data(0, kGroupKeyRole).toString());
  });
  // The pictures decoded meanwhile are shown together, once per turn of the event loop: a
  // library reloading decodes a thousand at once.
  connect(&DictionaryIconCache::shared(), &DictionaryIconCache::iconReady, this, [this](const QString& id) {
    if (readyIcons_.isEmpty()) QMetaObject::invokeMethod(this, [this] { showReadyIcons(); }, Qt::QueuedConnection);
    readyIcons_.insert(id);
  });
  auto& published = vm_->published();
  EngineSignal::of(published.pendingRestoredSelection, this)->bind(this, [this] { applyRestored(); });
}

void ResultList::showSectionIcon(QTreeWidgetItem& section, const library::ManagedDictionary& dictionary) {
  // The dictionary's picture (its own, beside it or inside it, or its badge) and its tooltip.
  auto& icons = DictionaryIconCache::shared();
  section.setIcon(0, icons.icon(dictionary, kSectionIconSize, devicePixelRatioF()));
  section.setToolTip(0, foreignToolTip(icons.toolTip(dictionary, kSectionIconSize, devicePixelRatioF(),
                                                       vm_->published().uiLocale.get())));
}

void ResultList::showReadyIcons() {
  const QSet<QString> ready = std::exchange(readyIcons_, {});
  const auto sources = vm_->published().loadedSources.get();
  std::unordered_map<QString, const library::ManagedDictionary*> byID;
  bool laidOut = false;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* section = topLevelItem(i);
    const QString id = section->data(0, kSourceRole).toString();
    if (!ready.contains(id)) continue;
    if (byID.empty()) {
      for (const auto& d : *sources) byID.emplace(qs(d.id().toString()), &d);
    }
    const auto found = byID.find(id);
    if (found == byID.end()) continue;
    // Laid out once in the next turn, not item by item.
    if (!std::exchange(laidOut, true)) scheduleDelayedItemsLayout();
    showSectionIcon(*section, *found->second);
  }
}

void ResultList::showResults() {
  applying_ = true;
  const auto groups = vm_->shownResultGroups();
  const auto query = vm_->currentQuery().value_or(std::string());
  shownQuery_ = query;
  // Sections and rows in the same places as on show (a library reloading shows the same
  // thousand sections again and again) are written over; anything else is built anew.
  bool samePlaces = topLevelItemCount() == static_cast<int>(groups.size());
  for (int i = 0; samePlaces && i < topLevelItemCount(); ++i) {
    const QTreeWidgetItem* section = topLevelItem(i);
    const auto& group = groups[static_cast<std::size_t>(i)];
    samePlaces = section->childCount() == static_cast<int>(group.rows.size()) &&
                 section->data(0, kGroupKeyRole).toString() == qs(group.key);
  }
  if (samePlaces) {
    // As a list built anew starts: no current row, the scroll kept; then laid out once in the
    // next turn (not measured again item by item as each is written over).
    selectionModel()->clear();
    scheduleDelayedItemsLayout();
  } else {
    clear();
  }
  const auto sources = vm_->published().loadedSources.get();
  std::unordered_map<dict::Uuid, const library::ManagedDictionary*> byID;
  for (const auto& dictionary : *sources) byID.emplace(dictionary.id(), &dictionary);
  const auto state = vm_->published().searchState.get();
  const auto* shown = std::get_if<lookup::SearchShown>(&state);
  QFont headerFont = font();
  headerFont.setPointSizeF(headerFont.pointSizeF() * 0.9);
  headerFont.setWeight(QFont::DemiBold);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& group = groups[i];
    QTreeWidgetItem* section = samePlaces ? topLevelItem(static_cast<int>(i)) : new QTreeWidgetItem(this);
    section->setText(0, visibleForeignText(qs(group.title)));
    section->setFont(0, headerFont);
    if (!samePlaces) {
      section->setFlags(Qt::ItemIsEnabled);
      section->setData(0, kGroupKeyRole, qs(group.key));
    }
    // The section's icon: its dictionary by identifier (a title names one only when unique).
    std::optional<library::ManagedDictionary> source;
    if (!group.rows.empty() && shown) {
      const auto& entry = shown->results[static_cast<std::size_t>(group.rows.front().index)];
      if (entry.sourceID) {
        if (const auto found = byID.find(*entry.sourceID); found != byID.end()) source = *found->second;
      } else {
        source = vm_->sourceForEntry(entry);
      }
    }
    if (source) {
      section->setData(0, kSourceRole, qs(source->id().toString()));
      showSectionIcon(*section, *source);
    } else if (samePlaces) {
      for (const int role : {kSourceRole, int(Qt::DecorationRole), int(Qt::ToolTipRole)}) section->setData(0, role, QVariant());
    }
    for (std::size_t j = 0; j < group.rows.size(); ++j) {
      const auto& row = group.rows[j];
      QTreeWidgetItem* item = samePlaces ? section->child(static_cast<int>(j)) : new QTreeWidgetItem(section);
      item->setText(0, visibleForeignText(qs(row.label)));
      item->setData(0, kRowIdRole, qs(lookup::LookupViewModel::deterministicID(query, row.index).toString()));
      if (!samePlaces) item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    section->setExpanded(!collapsed_.contains(qs(group.key)));
  }
  // A new list starts at its top (the scroll of the list before, at its end, would hide its head).
  if (!samePlaces) scrollToTop();
  applying_ = false;
  showSelection();
}

void ResultList::showSelection() {
  applying_ = true;
  const auto selected = vm_->published().selectedEntryID.get();
  const QString wanted = selected ? qs(selected->toString()) : QString();
  QTreeWidgetItem* found = nullptr;
  for (int i = 0; i < topLevelItemCount() && !found; ++i) {
    for (int j = 0; j < topLevelItem(i)->childCount(); ++j) {
      if (topLevelItem(i)->child(j)->data(0, kRowIdRole).toString() == wanted) {
        found = topLevelItem(i)->child(j);
        break;
      }
    }
  }
  if (found) {
    setCurrentItem(found);
    // The first row goes with its section's title above it: the list at its top (scrolled only as
    // far as the row, the title stayed out of sight, and more so when the pane was not yet at its
    // height).
    const std::vector<QTreeWidgetItem*> rows = shownRows();
    if (!rows.empty() && rows.front() == found && indexOfTopLevelItem(found->parent()) == 0) {
      scrollToTop();
    } else {
      scrollToItem(found);
    }
  } else {
    clearSelection();
  }
  applying_ = false;
}

void ResultList::applyRestored() {
  if (!vm_->published().pendingRestoredSelection.get()) return;
  QTimer::singleShot(50, this, [this] {
    const auto pending = vm_->published().pendingRestoredSelection.get();
    if (!pending) return;
    vm_->selectRestoredRow(*pending);
    showSelection();
    if (QTreeWidgetItem* item = currentItem()) scrollToItem(item, QAbstractItemView::PositionAtCenter);
  });
}

std::vector<QTreeWidgetItem*> ResultList::shownRows() const {
  std::vector<QTreeWidgetItem*> rows;  // the rows on show, in order
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* section = topLevelItem(i);
    if (!section->isExpanded()) continue;
    for (int j = 0; j < section->childCount(); ++j) rows.push_back(section->child(j));
  }
  return rows;
}

QTreeWidgetItem* ResultList::rowBeside(int step) const {
  const std::vector<QTreeWidgetItem*> rows = shownRows();
  if (rows.empty()) return nullptr;
  QTreeWidgetItem* current = currentItem();
  if (current == nullptr) return step > 0 ? rows.front() : rows.back();
  if (!current->parent() || !current->parent()->isExpanded()) {
    // From a section header (or a row of a collapsed one): the first row after it (an open
    // header's own first row), the last row before it.
    QTreeWidgetItem* section = current->parent() ? current->parent() : current;
    const int at = indexOfTopLevelItem(section);
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItem* row : rows) {
      const int rowSection = indexOfTopLevelItem(row->parent());
      if (step > 0 && rowSection >= at) return row;
      if (step < 0 && rowSection < at) found = row;
    }
    return found;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] != current) continue;
    if (step < 0) return i > 0 ? rows[i - 1] : nullptr;
    return i + 1 < rows.size() ? rows[i + 1] : nullptr;
  }
  return nullptr;
}

QTreeWidgetItem* ResultList::rowAtOrNear(QTreeWidgetItem* item, int step) const {
  // A row on show is itself; a section header gives the nearest row on show in the direction of
  // `step`, else the nearest the other way.
  const std::vector<QTreeWidgetItem*> rows = shownRows();
  if (rows.empty() || item == nullptr) return nullptr;
  if (std::find(rows.begin(), rows.end(), item) != rows.end()) return item;
  const int at = indexOfTopLevelItem(item->parent() ? item->parent() : item);
  QTreeWidgetItem* before = nullptr;
  QTreeWidgetItem* after = nullptr;
  for (QTreeWidgetItem* row : rows) {
    const int rowSection = indexOfTopLevelItem(row->parent());
    if (rowSection < at) before = row;
    if (rowSection >= at && after == nullptr) after = row;
  }
  if (step > 0) return after ? after : before;
  return before ? before : after;
}

void ResultList::selectRow(QTreeWidgetItem* row) {
  if (row == nullptr) return;
  setCurrentItem(row);  // selects it: the article follows
  scrollToItem(row);
}

QItemSelectionModel::SelectionFlags ResultList::selectionCommand(const QModelIndex& index,
                                                                 const QEvent* event) const {
  // A section header is never selected, so making one current (type-ahead, a key of the view's
  // own) keeps the selected row: the list never goes without a selection.
  if (index.isValid() && !index.parent().isValid()) return QItemSelectionModel::NoUpdate;
  return QTreeWidget::selectionCommand(index, event);
}

void ResultList::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    QTreeWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
      selectRow(rowBeside(event->key() == Qt::Key_Up ? -1 : +1));
      event->accept();
      return;
    case Qt::Key_Home:
    case Qt::Key_End: {
      const std::vector<QTreeWidgetItem*> rows = shownRows();
      if (!rows.empty()) selectRow(event->key() == Qt::Key_Home ? rows.front() : rows.back());
      event->accept();
      return;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      // A page as the view counts it, landing on a row (a header met gives the row beyond it).
      const bool up = event->key() == Qt::Key_PageUp;
      const QModelIndex to = moveCursor(up ? MovePageUp : MovePageDown, event->modifiers());
      selectRow(rowAtOrNear(itemFromIndex(to), up ? -1 : +1));
      event->accept();
      return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
      // Towards the start of the line closes (from a row: goes to its section header, keeping
      // the selection), towards the end opens.
      if (QTreeWidgetItem* item = currentItem()) {
        const bool closing = (event->key() == Qt::Key_Left) == (layoutDirection() == Qt::LeftToRight);
        if (item->parent() && closing) {
          selectionModel()->setCurrentIndex(indexFromItem(item->parent()), QItemSelectionModel::NoUpdate);
        } else if (!item->parent()) {
          item->setExpanded(!closing);
        }
      }
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (QTreeWidgetItem* item = currentItem()) {
        if (item->parent()) {
          Q_EMIT articleOpened();
        } else {
          item->setExpanded(!item->isExpanded());
        }
      }
      event->accept();
      return;
    default:
      QTreeWidget::keyPressEvent(event);
  }
}

void ResultList::repaintRow(const QModelIndex& index) {
  // The whole band of the row: Qt repaints a changed row's cell without its indentation, which
  // lies on the right in right to left, so a fill taken off a row stayed there.
  const QRect cell = index.isValid() ? visualRect(index) : QRect();
  if (cell.isValid()) viewport()->update(QRect(0, cell.top(), viewport()->width(), cell.height()));
}

void ResultList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTreeWidget::selectionChanged(selected, deselected);
  for (const QItemSelection* changed : {&selected, &deselected}) {
    for (const QModelIndex& index : changed->indexes()) repaintRow(index);
  }
}

void ResultList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeWidget::currentChanged(current, previous);
  repaintRow(current);
  repaintRow(previous);
}

void ResultList::mousePressEvent(QMouseEvent* event) {
  // The empty room under (or beside) the rows selects nothing: the selected row keeps its fill
  // and its article, and the press only gives the list the keyboard.
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (item == nullptr) {
    setFocus(Qt::MouseFocusReason);
    event->accept();
    return;
  }
  // A section's title (its arrow too) opens or closes the section; the selected row stays.
  if (item->parent() == nullptr) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) item->setExpanded(!item->isExpanded());
    event->accept();
    return;
  }
  QTreeWidget::mousePressEvent(event);
}

void ResultList::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second click on a section's title is a click as the first one was.
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (item != nullptr && item->parent() == nullptr) {
    mousePressEvent(event);
    return;
  }
  QTreeWidget::mouseDoubleClickEvent(event);
}

QStringList ResultList::sectionTexts() const {
  QStringList out;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QStringList rows;
    for (int j = 0; j < topLevelItem(i)->childCount(); ++j) rows << topLevelItem(i)->child(j)->text(0);
    // As read: the isolates around the titles and headwords show nothing.
    QString section = topLevelItem(i)->text(0) + QStringLiteral(": ") + rows.join(QStringLiteral(", "));
    out << section.remove(QChar(0x2068)).remove(QChar(0x2069));
  }
  return out;
}

int ResultList::rowCount() const {
  int n = 0;
  for (int i = 0; i < topLevelItemCount(); ++i) n += topLevelItem(i)->childCount();
  return n;
}

QString ResultList::selectedLabel() const {
  QTreeWidgetItem* item = currentItem();
  if (!item || !item->parent()) return QString();
  QString label = item->text(0);
  return label.remove(QChar(0x2068)).remove(QChar(0x2069));  // as read: the isolates show nothing
}

}  // namespace tarnwick::ui
