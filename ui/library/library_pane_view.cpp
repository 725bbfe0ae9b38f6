#include "ui/library/library_pane_view.h"

#include "ui/qt_text.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "dict/dictionary_format.h"
#include "indexing/indexing_managing.h"
#include "lookup/lookup_view_model.h"
#include "base/memory_budget.h"
#include "manager/dictionary_manager.h"
#include "reader/article_color_store.h"
#include "session/reader_composition.h"
#include "session/reader_session.h"
#include "settings/user_settings.h"
#include "text/unicode.h"
#include "ui/chrome/dark_colors_sheet.h"
#include "ui/engine_signal.h"
#include "ui/destructive_choice.h"
#include "ui/foreign_text.h"
#include "ui/library/add_dictionaries_sheet.h"
#include "ui/library/chip_flow_layout.h"
#include "ui/library/group_editor_sheet.h"
#include "ui/library/pane_texts.h"
#include "ui/reader/dictionary_icon_label.h"
#include "ui/reader/reader_symbols.h"
#include "ui/setting_write_notice.h"

namespace tarnwick::ui {
namespace {

namespace fs = std::filesystem;
constexpr int kIdRole = Qt::UserRole + 1;
// The most a file's name takes inside a sentence that says why it could not be loaded.
constexpr int kNameInSentenceWidth = 220;

// The text of a check box, beside it, wrapping to the width the page gives (a check box's own
// text never wraps, and in a few languages this one is wider than the smallest window); a click
// on it toggles the box, as a click on the box's own text does.
class CheckBoxCaption final : public QLabel {
 public:
  CheckBoxCaption(QCheckBox& box, QWidget* parent) : QLabel(parent), box_(box) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(box.font());
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && box_.isEnabled()) box_.click();
  }

 private:
  QCheckBox& box_;
};


std::vector<fs::path> defaultPicker(QWidget* parent, PickKind kind, const QString& title) {
  std::vector<fs::path> out;
  if (kind == PickKind::folder) {
    const QString folder = QFileDialog::getExistingDirectory(parent, title);
    if (!folder.isEmpty()) out.emplace_back(folder.toStdString());
    return out;
  }
  for (const QString& file : QFileDialog::getOpenFileNames(parent, title)) out.emplace_back(file.toStdString());
  return out;
}

QToolButton* symbolButton(const QString& symbol, const QString& tip, QWidget* parent, SymbolTone tone = SymbolTone::secondary) {
  auto* button = new QToolButton(parent);
  button->setIcon(ReaderSymbols::icon(symbol, tone));
  button->setAutoRaise(true);
  button->setToolTip(tip);
  button->setAttribute(Qt::WA_Hover);
  button->setIconSize(QSize(16, 16));
  return button;
}

}  // namespace

LibraryPaneView::LibraryPaneView(std::shared_ptr<session::ReaderSession> session,
                                 std::vector<fs::path> initialLocations, QWidget* parent)
    : QWidget(parent),
      session_(std::move(session)),
      vm_(session::lookupViewModelOf(session_)),
      initialLocations_(std::move(initialLocations)),
      scan_(std::make_unique<scan::CandidateScanModel>(vm_->uiExecutor(), vm_->taskPool())) {
  setObjectName("library.pane");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  addFilesButton_ = new QPushButton(this);
  addFilesButton_->setObjectName("library.addFiles");
  addFilesButton_->setIcon(QIcon::fromTheme("list-add"));
  addFolderButton_ = new QPushButton(this);
  addFolderButton_->setObjectName("library.addFolder");
  addFolderButton_->setIcon(QIcon::fromTheme("folder-new", QIcon::fromTheme("list-add")));
  removeSelectedButton_ = new QPushButton(this);
  removeSelectedButton_->setObjectName("library.removeSelected");
  removeSelectedButton_->setIcon(QIcon::fromTheme("edit-delete"));
  header->addWidget(addFilesButton_);
  header->addWidget(addFolderButton_);
  header->addWidget(removeSelectedButton_);
  header->addStretch(1);
  layout->addLayout(header);
  connect(addFilesButton_, &QPushButton::clicked, this, [this] { addFiles(); });
  connect(addFolderButton_, &QPushButton::clicked, this, [this] { addFolder(); });
  connect(removeSelectedButton_, &QPushButton::clicked, this, [this] { removeSelected(); });

  scanResult_ = panes::captionLabel({}, this);
  scanResult_->setObjectName("library.scanResult");
  scanResult_->setWordWrap(true);
  layout->addWidget(scanResult_);
  writeNotice_ = new SettingWriteNotice([this] { return vm_->published().uiLocale.get(); }, this);
  writeNotice_->setObjectName("library.writeFailure");
  layout->addWidget(writeNotice_);
  explanation_ = panes::captionLabel({}, this);
  explanation_->setWordWrap(true);
  layout->addWidget(explanation_);
  deepValidation_ = new QCheckBox(this);
  deepValidation_->setObjectName("library.deepValidation");
  {
    QFont font = deepValidation_->font();
    font.setPointSizeF(font.pointSizeF() * 0.88);
    deepValidation_->setFont(font);
  }
  deepValidationCaption_ = new CheckBoxCaption(*deepValidation_, this);
  deepValidationCaption_->setObjectName("library.deepValidationText");
  {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(deepValidation_, 0, Qt::AlignTop);
    row->addWidget(deepValidationCaption_, 1, Qt::AlignVCenter);
    layout->addLayout(row);
  }
  connect(deepValidation_, &QCheckBox::toggled, this, [this](bool on) {
    if (settings::UserSettings::deepValidationOnAdd.write(vm_->defaults(), on)) return;
    // The store could not write it: the box shows the stored value again.
    const QSignalBlocker block(deepValidation_);
    deepValidation_->setChecked(settings::UserSettings::deepValidationOnAdd.value(vm_->defaults()));
  });

  // Groups.
  groupsSection_ = new QWidget(this);
  auto* groups = new QVBoxLayout(groupsSection_);
  groups->setContentsMargins(0, 0, 0, 0);
  groups->setSpacing(6);
  auto* groupsHeader = new QHBoxLayout;
  groupsHeader->setSpacing(8);
  groupsTitle_ = new QLabel(groupsSection_);
  QFont headline = groupsTitle_->font();
  headline.setBold(true);
  groupsTitle_->setFont(headline);
  groupMessage_ = panes::captionLabel({}, groupsSection_);
  groupMessage_->setObjectName("library.groupMessage");
  newGroupButton_ = new QPushButton(groupsSection_);
  newGroupButton_->setObjectName("library.newGroup");
  newGroupButton_->setIcon(QIcon::fromTheme("list-add"));
  suggestButton_ = new QPushButton(groupsSection_);
  suggestButton_->setObjectName("library.suggestGroups");
  suggestButton_->setIcon(QIcon::fromTheme("tools-wizard", QIcon::fromTheme("system-run")));
  groupsHeader->addWidget(groupsTitle_);
  groupsHeader->addStretch(1);
  groupsHeader->addWidget(newGroupButton_);
  groupsHeader->addWidget(suggestButton_);
  groups->addLayout(groupsHeader);
  // What Suggest from Languages did, on a line of its own under the buttons: it wraps to the
  // page's width (beside them it would widen the page past the window in the longer languages).
  groupMessage_->setWordWrap(true);
  groupMessage_->setVisible(false);
  groups->addWidget(groupMessage_);
  noGroups_ = panes::captionLabel({}, groupsSection_);
  noGroups_->setWordWrap(true);
  groups->addWidget(noGroups_);
  // The chips wrap into as many rows as they need: every group in sight at any width.
  chips_ = new QWidget(groupsSection_);
  chips_->setObjectName("library.groupChips");
  chipsLayout_ = new ChipFlowLayout(chips_, 6);
  groups->addWidget(chips_);
  layout->addWidget(groupsSection_);
  connect(newGroupButton_, &QPushButton::clicked, this, [this] { newGroup(); });
  connect(suggestButton_, &QPushButton::clicked, this, [this] { suggestGroups(); });

  layout->addWidget(panes::divider(this));

  // Registrations that could not be loaded.
  unavailableSection_ = new QWidget(this);
  auto* unavailable = new QVBoxLayout(unavailableSection_);
  unavailable->setContentsMargins(0, 0, 0, 0);
  unavailableTitle_ = panes::captionLabel({}, unavailableSection_);
  unavailable->addWidget(unavailableTitle_);
  auto* unavailableScroll = new QScrollArea(unavailableSection_);
  unavailableScroll->setFocusPolicy(Qt::NoFocus);  // its buttons are the stops, brought into view
  unavailableScroll->setWidgetResizable(true);
  unavailableScroll->setMaximumHeight(100);
  unavailableScroll->setFrameShape(QFrame::NoFrame);
  unavailableScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* rows = new QWidget(unavailableScroll);
  unavailableRows_ = new QVBoxLayout(rows);
  unavailableRows_->setContentsMargins(0, 0, 0, 0);
  unavailableScroll->setWidget(rows);
  unavailable->addWidget(unavailableScroll);
  layout->addWidget(unavailableSection_);

  // The library.
  emptyState_ = new QLabel(this);
  emptyState_->setObjectName("library.empty");
  emptyState_->setAlignment(Qt::AlignCenter);
  emptyState_->setWordWrap(true);
  panes::setTone(*emptyState_, panes::Tone::secondary);
  layout->addWidget(emptyState_, 1);
  listHint_ = panes::captionLabel({}, this);
  listHint_->setWordWrap(true);
  layout->addWidget(listHint_);
  // A drop reorders the rows; the pane then hands the new order to the manager.
  auto* list = new panes::ReorderableList(this);
  list_ = list;
  list_->setObjectName("library.list");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setAlternatingRowColors(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->onReordered = [this] { listReordered(); };
  // The list is one Tab stop: the arrows move its current row (the accent ring), Space turns the
  // row's dictionary on or off; its switches and buttons take clicks only.
  list->onSpace = [this](QListWidgetItem& item) {
    if (auto* enabled = list_->itemWidget(&item) ? list_->itemWidget(&item)->findChild<QCheckBox*>("library.enabled")
                                                 : nullptr) {
      enabled->click();
    }
  };
  list->onMenu = [this](QListWidgetItem& item, QPoint at) { showRowMenu(item, at); };
  layout->addWidget(list_, 1);
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { updateSelection(); });

  auto& published = vm_->published();
  EngineSignal::of(published.loadedSources, this)->bind(this, [this] { refresh(); });
  EngineSignal::of(published.groups, this)->bind(this, [this] { refreshGroups(); });
  // Not bound: a line written before this pane was made (the setup wizard's) is not its own.
  connect(EngineSignal::of(published.scanResult, this), &EngineSignal::changed, this, [this] { showScanResult(); });
  scanResult_->setVisible(false);
  EngineSignal::of(published.uiLocale, this)->bind(this, [this] { showTexts(); });
  EngineSignal::of(scan_->state(), this)->bind(this, [this] { followScan(); });
}

LibraryPaneView::~LibraryPaneView() {
  // The sheets read the scan model and the view model: they go first.
  delete sheet_;
  delete editor_;
  if (scan_) scan_->close();
}

QString LibraryPaneView::t(std::string_view key, std::initializer_list<l10n::Argument> arguments) const {
  return panes::text(vm_->published().uiLocale.get(), key, arguments);
}

void LibraryPaneView::showScanResult() {
  // A line that comes while the pane is hidden belongs to another pane over the same library.
  const auto text = isVisible() ? vm_->published().scanResult.get() : std::nullopt;
  scanResult_->setVisible(text.has_value());
  scanResult_->setText(text ? qs(*text) : QString());
}

void LibraryPaneView::clearStatusLines() {
  scanResult_->setVisible(false);
  scanResult_->clear();
  showGroupMessage({});
}

void LibraryPaneView::showTexts() {
  const std::string locale = vm_->published().uiLocale.get();
  if (textsLocale_ != locale) {
    if (textsLocale_) clearStatusLines();
    textsLocale_ = locale;
  }
  addFilesButton_->setText(t("Add Files…"));
  addFolderButton_->setText(t("Add Folder…"));
  explanation_->setText(
      t("Add dictionary files or folders. Folders are scanned for dictionaries; you review and pick which to add. "
        "Added dictionaries are auto-indexed in the background for faster loads — manage indexes (status, per-type "
        "toggles, disk usage) in the Indexing tab."));
  writeNotice_->retranslate();
  deepValidationCaption_->setText(t("Detect dictionaries by content when adding (inspects file headers — slower)"));
  deepValidation_->setAccessibleName(deepValidationCaption_->text());
  deepValidation_->setToolTip(
      t("On: a picked file with a missing or wrong extension is still recognised by reading its header. Off: "
        "recognition is by file extension only."));
  deepValidationCaption_->setToolTip(deepValidation_->toolTip());
  {
    const QSignalBlocker block(deepValidation_);
    deepValidation_->setChecked(settings::UserSettings::deepValidationOnAdd.value(vm_->defaults()));
  }
  groupsTitle_->setText(t("Groups"));
  newGroupButton_->setText(t("New Group"));
  suggestButton_->setText(t("Suggest from Languages"));
  suggestButton_->setToolTip(t("Create one group per detected language pair (e.g. English → English)"));
  noGroups_->setText(t("No groups yet. Create one to search a focused subset (e.g. English→English), then pick it in "
                       "the toolbar."));
  unavailableTitle_->setText(t("Unavailable dictionaries (still registered)"));
  listHint_->setText(
      t("Drag rows to reorder. The order sets search priority — results are grouped in this order, and it's the "
        "order shown in the toolbar ribbon. Select rows (Ctrl/Shift-click) to remove several at once."));
  list_->setToolTip(panes::ReorderableList::withMoveKeys(listHint_->text()));
  const Qt::LayoutDirection direction =
      QLocale(qs(vm_->published().uiLocale.get())).textDirection() == Qt::RightToLeft ? Qt::RightToLeft
                                                                                      : Qt::LeftToRight;
  setLayoutDirection(direction);
  refresh();
}

void LibraryPaneView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!reviewedInitial_ && !initialLocations_.empty()) {
    reviewedInitial_ = true;
    validatePicked(initialLocations_);
  }
}

void LibraryPaneView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Leaving the pane takes its status lines away and closes a review (the validation in flight is
  // cancelled) — the review not when the pane only moves (the setup window rebuilding its page
  // around it), where it is shown again at once.
  if (event->spontaneous()) return;
  clearStatusLines();
  QTimer::singleShot(0, this, [this] {
    if (!isVisible()) scan_->close();
  });
}

void LibraryPaneView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !rebuilding_) {
    rebuilding_ = true;
    refresh();
    rebuilding_ = false;
  }
}

void LibraryPaneView::refresh() {
  refreshUnavailable();
  refreshLibrary();
  refreshGroups();
  updateSelection();
}

void LibraryPaneView::refreshUnavailable() {
  unavailable_ = session_->manager()->unavailableRegistrations();
  panes::clearLayout(*unavailableRows_);
  unavailableSection_->setVisible(!unavailable_.empty());
  for (const auto& record : unavailable_) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    const std::string fileName = fs::path(record.mainPath).filename().string();
    // A line feed or a U+202E in a name shows as a symbol: one line, and nothing turned around;
    // a long name is cut in its middle to what the row leaves beside its button.
    auto* name = new FittedForeignLabel(row, Qt::ElideMiddle);
    name->setFullText(qs(fileName));
    name->setHelp(visibleForeignText(qs(record.mainPath)));
    name->setObjectName("library.unavailableName");
    auto* remove = new QPushButton(t("Remove Registration"), row);
    remove->setObjectName("library.removeRegistration");
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(name);
    // Why it could not be loaded, in the interface language; the engine's own words in the tooltip.
    if (const auto failure = session_->manager()->loadFailureReason(record.id); failure && !failure->line.empty()) {
      auto* reason = foreignLabel(unavailableSentence(*failure, fileName), row);
      // It wraps between words; the file's name in it is cut to a width that any row can give.
      reason->setMinimumWidth(1);
      reason->setToolTip(foreignToolTip(engineLine(failure->line, fileName)));
      alignToStart(*reason);
      reason->setObjectName("library.unavailableReason");
      reason->setWordWrap(true);
      panes::setTone(*reason, panes::Tone::secondary);
      texts->addWidget(reason);
    }
    line->addLayout(texts, 1);
    line->addWidget(remove);
    const std::string id = record.id;
    connect(remove, &QPushButton::clicked, this, [this, id] {
      if (confirm(t("Remove this unavailable registration? The dictionary file is not deleted."), {},
                  t("Remove Registration"))) {
        removeRegistration(id);
      }
    });
    unavailableRows_->addWidget(row);
  }
  // Up to three rows show whole, their reasons included (within a bound a small pane can give);
  // more scroll.
  if (auto* scroll = unavailableSection_->findChild<QScrollArea*>(); scroll && !unavailable_.empty()) {
    const int bar = scroll->horizontalScrollBar()->sizeHint().height();
    const int shown = std::min(unavailableRows_->count(), 3);
    int rows = (shown - 1) * std::max(unavailableRows_->spacing(), 0);
    for (int i = 0; i < shown; ++i) rows += unavailableRows_->itemAt(i)->widget()->sizeHint().height();
    scroll->setMinimumHeight(std::min(rows + bar, 140));
    scroll->setMaximumHeight(std::max(rows + bar, 100));
  }
}

void LibraryPaneView::setMinimumListRows(int rows) {
  minimumListRows_ = rows;
  fitListRows();
}

void LibraryPaneView::fitListRows() {
  // Rows of the first one's height, and the frame around them (an empty list is hidden).
  if (minimumListRows_ > 0 && list_->count() > 0)
    list_->setMinimumHeight(minimumListRows_ * list_->sizeHintForRow(0) + 2 * list_->frameWidth());
}

void LibraryPaneView::alignToStart(QLabel& label) const {
  // A label aligns its text by the text's own direction: a Latin file name or title stood at the
  // far side of a Hebrew row, away from its icon and its reason. Absolute: the start of the
  // interface's direction.
  label.setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter |
                     (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
}

QString LibraryPaneView::engineLine(const std::string& line, const std::string& fileName) {
  // The engine's words start with the file's name: isolated, so a name of another direction
  // leaves the words after it in their order; every character of both shown as it is.
  if (!fileName.empty() && line.starts_with(fileName + ": ")) {
    return visibleForeignText(qs(fileName)) + QStringLiteral(": ") + qs(text::visibleControls(line.substr(fileName.size() + 2)));
  }
  return qs(text::visibleControls(line));
}

QString LibraryPaneView::unavailableSentence(const manager::UnavailableReason& reason, const std::string& fileName) const {
  // The name is cut in its middle: a word that long cannot wrap, and the whole name is in the
  // row's first line and its tooltip.
  const QString name = qs(reason.file.empty() ? fileName : reason.file.filename().string());
  const std::string file = visibleForeignText(name, QFontMetrics(font()), Qt::ElideMiddle, kNameInSentenceWidth).toStdString();
  switch (reason.kind) {
    case manager::UnavailableKind::missingFile: return t("The file “%@” could not be found.", {file});
    case manager::UnavailableKind::noPermission: return t("You do not have permission to read the file “%@”.", {file});
    case manager::UnavailableKind::tooManyOpenFiles:
      return t("The file “%@” could not be opened because too many files are open.", {file});
    case manager::UnavailableKind::unreadable: return t("The file “%@” could not be read.", {file});
    case manager::UnavailableKind::damaged:
      if (reason.cause == manager::DamageCause::cutShort) return t("The file “%@” is cut short.", {file});
      if (reason.cause == manager::DamageCause::notItsIndex) return t("The file “%@” does not belong with its index.", {file});
      return t("The file “%@” is damaged.", {file});
    case manager::UnavailableKind::changing:
      return t("The files of “%@” are changing. It opens again once they settle.", {file});
    case manager::UnavailableKind::unsupportedFormat:
      return t("The file “%@” is not in a dictionary format that can be read.", {file});
    case manager::UnavailableKind::tooLarge:
      if (reason.budget == base::BudgetMeasure::entries) return t("The file “%@” holds more entries than the library may keep.", {file});
      if (reason.budget == base::BudgetMeasure::memory) return t("The file “%@” needs more memory than the library may use.", {file});
      return t("The file “%@” is too large to open.", {file});
    case manager::UnavailableKind::other: break;
  }
  // An unknown kind: the engine's text, without the file name it starts with.
  std::string why = reason.line;
  if (why.starts_with(fileName + ": ")) why.erase(0, fileName.size() + 2);
  return qs(text::visibleControls(why));
}

void LibraryPaneView::refreshLibrary() {
  const auto sources = vm_->published().loadedSources.get();
  const bool empty = !sources || sources->empty();
  emptyState_->setVisible(empty);
  emptyState_->setText(unavailable_.empty()
                           ? t("No dictionaries registered. Use “Add Files…” or “Add Folder…” to choose dictionaries.")
                           : t("No registered dictionaries could be loaded. Restore their files or remove their "
                               "registrations."));
  listHint_->setVisible(!empty);
  list_->setVisible(!empty);
  const auto selected = selection();
  const std::set<runtime::Uuid> keep(selected.begin(), selected.end());
  // The keyboard's row and the scroll stay where they were (a switch turned by Space or a click).
  const int current = list_->currentRow();
  const int scrolled = list_->verticalScrollBar()->value();
  const QSignalBlocker block(list_);
  list_->clear();
  if (empty) return;
  for (const auto& dictionary : *sources) {
    auto* item = new QListWidgetItem(list_);
    item->setData(kIdRole, qs(dictionary.id().toString()));
    QWidget* row = makeRow(dictionary);
    // Only the height: a row is as wide as the list shows it, its title cut to fit.
    item->setSizeHint(QSize(1, row->sizeHint().height()));
    list_->setItemWidget(item, row);
    item->setSelected(keep.contains(dictionary.id()));
  }
  fitListRows();
  if (current >= 0 && current < list_->count()) {
    list_->selectionModel()->setCurrentIndex(list_->model()->index(current, 0), QItemSelectionModel::NoUpdate);
  }
  list_->doItemsLayout();
  list_->verticalScrollBar()->setValue(scrolled);
}

QWidget* LibraryPaneView::makeRow(const library::ManagedDictionary& dictionary) {
  auto* row = new QWidget;
  row->setObjectName("library.row");
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(6, 2, 16, 2);
  line->setSpacing(10);
  const runtime::Uuid id = dictionary.id();
  const QString title = qs(dictionary.title());
  auto* enabled = new QCheckBox(row);
  enabled->setObjectName("library.enabled");
  enabled->setChecked(dictionary.enabled);
  enabled->setFocusPolicy(Qt::NoFocus);  // the list is the stop; Space on its row toggles
  enabled->setToolTip(dictionary.enabled ? t("Enabled — disable to exclude from search (persists)") : t("Disabled"));
  connect(enabled, &QCheckBox::toggled, this, [this, id](bool on) { setDictionaryEnabled(id, on); });
  auto* badge = new DictionaryIconLabel(dictionary, 20, vm_->published().uiLocale.get(), row);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  // The title is cut to the width the row leaves beside its buttons (whole in its tooltip); the
  // buttons are never pushed out of sight.
  auto* name = new FittedForeignLabel(row);
  name->setFullText(title);
  name->setObjectName("library.title");
  auto* meta = panes::fittedCaption(row);
  meta->setSentence(
      t("%@ · %@ headwords", {std::string(dict::displayName(dictionary.format())),
                              panes::groupedCount(static_cast<std::int64_t>(dictionary.source()->headwordCount()),
                                                  vm_->published().uiLocale.get())
                                  .toStdString()}),
      {}, {});
  meta->setObjectName("library.meta");
  texts->addWidget(name);
  texts->addWidget(meta);
  if (const auto& url = dictionary.sourceURL()) {
    auto* path = panes::fittedCaption(row, panes::Tone::tertiary, true, Qt::ElideMiddle);
    path->setFullText(qs(url->string()));
    path->setHelp(visibleForeignText(qs(url->string())));
    path->setObjectName("library.path");
    texts->addWidget(path);
    // Files that changed under it: that they are changing, or — settled and still not opening —
    // why it answers nothing from them; the engine's own words in the tooltip.
    if (const auto reason = session_->manager()->filesChanging(id)) {
      const std::string fileName = url->filename().string();
      auto* why = foreignLabel(unavailableSentence(*reason, fileName), row);
      why->setMinimumWidth(1);
      why->setToolTip(foreignToolTip(engineLine(reason->line, fileName)));
      alignToStart(*why);
      why->setObjectName("library.reloadReason");
      why->setWordWrap(true);
      panes::setTone(*why, panes::Tone::secondary);
      texts->addWidget(why);
    }
  }
  line->addWidget(enabled);
  line->addWidget(badge);
  line->addLayout(texts, 1);
  const std::string shownTitle = visibleForeignText(dictionary.title());
  auto* colors = symbolButton("paintpalette", foreignToolTip(t("Edit %@'s dark-mode article colors", {shownTitle})), row);
  colors->setIcon(QIcon::fromTheme("preferences-desktop-color", ReaderSymbols::icon("book", SymbolTone::secondary)));
  colors->setObjectName("library.darkColors");
  auto* remove = symbolButton("trash", foreignToolTip(t("Remove %@ from the library", {shownTitle})), row);
  remove->setIcon(QIcon::fromTheme("edit-delete", ReaderSymbols::icon("xmark", SymbolTone::secondary)));
  remove->setObjectName("library.remove");
  colors->setFocusPolicy(Qt::NoFocus);
  remove->setFocusPolicy(Qt::NoFocus);
  line->addWidget(colors);
  line->addWidget(remove);
  connect(colors, &QToolButton::clicked, this, [this, id] { editDarkColors(id); });
  connect(remove, &QToolButton::clicked, this, [this, id] { removeDictionaries({id}); });
  return row;
}

void LibraryPaneView::showRowMenu(QListWidgetItem& item, const QPoint& at) {
  const auto id = runtime::Uuid::parse(item.data(kIdRole).toString().toStdString());
  const auto* dictionary = id ? session_->manager()->find(*id) : nullptr;
  QWidget* row = list_->itemWidget(&item);
  if (!dictionary || !row) return;
  auto* menu = new QMenu(list_);
  menu->setObjectName("library.rowMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // The buttons' own texts, the title cut in its middle to keep the menu inside the screen.
  const QString title = visibleForeignText(qs(dictionary->title()), menu->fontMetrics(), Qt::ElideMiddle,
                                           std::max(menu->fontMetrics().averageCharWidth() * 60, 300));
  const runtime::Uuid key = *id;
  const auto add = [&](const char* button, const QString& text, auto run) {
    QAction* action = menu->addAction(foreignButtonText(text));
    if (auto* shown = row->findChild<QToolButton*>(button)) action->setIcon(shown->icon());
    action->setObjectName(QString::fromLatin1(button));
    connect(action, &QAction::triggered, this, run);
  };
  add("library.darkColors", t("Edit %@'s dark-mode article colors", {title.toStdString()}),
      [this, key] { editDarkColors(key); });
  add("library.remove", t("Remove %@ from the library", {title.toStdString()}),
      [this, key] { removeDictionaries({key}); });
  menu->setLayoutDirection(layoutDirection());
  menu->popup(list_->viewport()->mapToGlobal(at));
}

void LibraryPaneView::refreshGroups() {
  const auto sources = vm_->published().loadedSources.get();
  groupsSection_->setVisible(sources && !sources->empty());
  const auto groups = vm_->published().groups.get();
  noGroups_->setVisible(groups.empty());
  chips_->setVisible(!groups.empty());
  panes::clearLayout(*chipsLayout_);
  for (const auto& group : groups) {
    const auto count = session_->manager()->members(group.id).size();
    auto* chip = new QToolButton(chips_);
    chip->setObjectName("library.groupChip");
    chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chip->setIcon(ReaderSymbols::icon("square.stack.3d.up", SymbolTone::secondary));
    chip->setText(foreignButtonText(visibleForeignText(qs(group.name))) + QStringLiteral("  ") + QString::number(count));
    chip->setToolTip(foreignToolTip(t("Edit “%@”", {visibleForeignText(group.name)})));
    chip->setAutoRaise(true);
    chip->setAttribute(Qt::WA_Hover);
    chip->setStyleSheet("QToolButton { background: rgba(128,128,128,0.12); border-radius: 6px; padding: 3px 8px; }");
    const runtime::Uuid id = group.id;
    connect(chip, &QToolButton::clicked, this, [this, id] { editGroup(id); });
    chipsLayout_->addWidget(chip);
  }
}

std::vector<runtime::Uuid> LibraryPaneView::selection() const {
  std::vector<runtime::Uuid> ids;
  for (int row = 0; row < list_->count(); ++row) {
    if (!list_->item(row)->isSelected()) continue;
    if (auto id = runtime::Uuid::parse(list_->item(row)->data(kIdRole).toString().toStdString())) ids.push_back(*id);
  }
  return ids;
}

void LibraryPaneView::updateSelection() {
  const auto count = selection().size();
  removeSelectedButton_->setVisible(count > 0);
  removeSelectedButton_->setText(t("Remove %@ Selected", {panes::numeral(static_cast<std::int64_t>(count))}));
}

void LibraryPaneView::listReordered() {
  std::vector<runtime::Uuid> order;
  for (int row = 0; row < list_->count(); ++row) {
    if (auto id = runtime::Uuid::parse(list_->item(row)->data(kIdRole).toString().toStdString())) order.push_back(*id);
  }
  // When the registry refuses the order the library keeps the old one, which the redraw shows.
  writeNotice_->attempt("reorder the library", [&] { session_->manager()->setOrder(order); });
  // The drop moved the item without its row widget; the library's change (or none) redraws.
  refreshLibrary();
}

bool LibraryPaneView::confirm(const QString& title, const QString& message, const QString& action) {
  if (confirmer_) return confirmer_(this, title, message, action);
  return chooseDestructiveAction(this, title, message, {action}, t("Cancel")) == 0;
}

// ---- adding ----

void LibraryPaneView::addFiles() {
  auto picked = picker_ ? picker_(this, PickKind::files)
                        : defaultPicker(this, PickKind::files, t("Choose dictionary files to add"));
  if (!picked.empty()) validatePicked(std::move(picked));
}

void LibraryPaneView::addFolder() {
  auto picked = picker_ ? picker_(this, PickKind::folder)
                        : defaultPicker(this, PickKind::folder, t("Choose a folder of dictionaries to add"));
  if (!picked.empty()) validatePicked(std::move(picked));
}

void LibraryPaneView::validatePicked(std::vector<fs::path> locations) {
  std::vector<scan::Existing> existing;
  const auto sources = vm_->published().loadedSources.get();
  if (sources) {
    for (const auto& dictionary : *sources) {
      if (!dictionary.sourceURL()) continue;
      std::optional<std::string> key;
      try {
        key = session_->index()->indexKey(dictionary.id());
      } catch (...) {
      }
      existing.push_back({*dictionary.sourceURL(), dictionary.title(), key, true});
    }
  }
  // Registrations that could not be loaded count as registered: re-adding one reuses its record.
  for (const auto& record : session_->manager()->unavailableRegistrations()) {
    if (record.mainPath.empty()) continue;
    existing.push_back({record.mainPath, fs::path(record.mainPath).filename().string(), std::nullopt, false});
  }
  const bool deep = settings::UserSettings::deepValidationOnAdd.value(vm_->defaults());
  if (sheet_) sheet_->clearFilter();
  std::string locale = vm_->published().uiLocale.get();
  scan_->start(std::move(locations), std::move(existing), deep, locale.empty() ? "en" : locale);
}

void LibraryPaneView::followScan() {
  const bool open = !scan_->isClosed();
  if (open && !sheet_) {
    sheet_ = new AddDictionariesSheet(*scan_, vm_, this);
    connect(sheet_, &AddDictionariesSheet::finished, this, [this] {
      scan_->close();
      if (sheet_) {
        sheet_->deleteLater();
        sheet_ = nullptr;
      }
    });
    sheet_->open();
  } else if (!open && sheet_) {
    sheet_->reject();
  }
}

// ---- removing ----

void LibraryPaneView::removeSelected() {
  const auto ids = selection();
  if (!ids.empty()) removeDictionaries(ids);
}

void LibraryPaneView::removeDictionaries(const std::vector<runtime::Uuid>& ids) {
  const auto sources = vm_->published().loadedSources.get();
  if (!sources) return;
  std::vector<const library::ManagedDictionary*> targets;
  for (const auto& dictionary : *sources) {
    if (std::find(ids.begin(), ids.end(), dictionary.id()) != ids.end()) targets.push_back(&dictionary);
  }
  if (targets.empty()) return;
  const QString title = targets.size() == 1
                            ? t("Remove “%@” from the library?", {visibleForeignText(targets[0]->title())})
                            : t("Remove %@ dictionaries from the library?",
                                {panes::numeral(static_cast<std::int64_t>(targets.size()))});
  // One sentence per count, whole in every language.
  const QString message =
      targets.size() >= 2
          ? t("This removes them from the library and deletes the on-disk index. The original dictionary files are not "
              "affected.")
          : t("This removes it from the library and deletes the on-disk index. The original dictionary file is not "
              "affected.");
  if (!confirm(title, message, t("Remove"))) return;
  std::vector<runtime::Uuid> removing;
  for (const auto* target : targets) removing.push_back(target->id());
  // When the registry refuses one removal, those before it stand and the list shows what is left.
  writeNotice_->attempt("remove dictionaries", [&] { vm_->removeDictionaries(removing); });
}

void LibraryPaneView::removeRegistration(const std::string& recordID) {
  writeNotice_->attempt("remove a registration", [&] { session_->manager()->removeRegistration(recordID); });
  refresh();
}

void LibraryPaneView::setDictionaryEnabled(const runtime::Uuid& id, bool enabled) {
  // A refused change leaves the scope as it is; the redraw shows the stored switch again.
  if (writeNotice_->attempt(enabled ? "enable a dictionary" : "disable a dictionary",
                            [&] { session_->manager()->setEnabled(enabled, id); })) {
    vm_->send(lookup::LookupEvent{lookup::event::DictionaryToggled{id, enabled}});
  }
  refreshLibrary();
}

// ---- groups ----

QString LibraryPaneView::groupMessage() const { return groupMessage_->text(); }

void LibraryPaneView::newGroup() {
  runtime::Uuid id;
  if (!writeNotice_->attempt("create a group", [&] { id = session_->manager()->createGroup(t("New Group").toStdString()); }))
    return;
  editGroup(id);
}

void LibraryPaneView::suggestGroups() {
  int added = 0;
  if (!writeNotice_->attempt("add language groups", [&] { added = vm_->suggestLanguageGroups(); })) {
    showGroupMessage({});
    return;
  }
  showGroupMessage(added != 0 ? panes::countedText(vm_->published().uiLocale.get(), "Added %@ groups.", added,
                                                   {panes::numeral(added)})
                              : t("No new language groups to add."));
}

void LibraryPaneView::showGroupMessage(const QString& text) {
  groupMessage_->setText(text);
  groupMessage_->setVisible(!text.isEmpty());
}

void LibraryPaneView::editGroup(const runtime::Uuid& groupID) {
  if (editor_) editor_->reject();
  editor_ = new GroupEditorSheet(vm_, session_->manager(), groupID, this);
  connect(editor_, &QDialog::finished, this, [this, sheet = editor_] {
    sheet->deleteLater();
    if (editor_ == sheet) editor_ = nullptr;
  });
  editor_->open();
}

void LibraryPaneView::editDarkColors(const runtime::Uuid& id) {
  const auto* dictionary = session_->manager()->find(id);
  if (!dictionary) return;
  chrome::DarkColorsInput input;
  input.dictTitle = dictionary->title();
  try {
    input.dictKey = session_->index()->indexKey(id);
  } catch (...) {
    input.dictKey = dictionary->indexKey();
  }
  // The dictionary's own style sheet, by its identifier (two dictionaries may share a title).
  if (const auto companions = session_->manager()->companions(id)) input.css = companions->css;
  input.source = dictionary->source();
  input.darkBackgroundHex = settings::UserSettings::articleBackgroundDarkHex.value(vm_->defaults());
  auto* sheet = new chrome::DarkColorsSheet(std::move(input), reader::ArticleColorStore(vm_->defaults()),
                                            vm_->taskPool(), vm_->published().uiLocale, this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

}  // namespace tarnwick::ui
