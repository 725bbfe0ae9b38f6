/*
 * Shows a candidate scan as a dialog and sends the user's choices back to it. The scan model owns
 * the candidates and their ticks; the widgets are only a picture of them. Both bindings made at
 * the end of the constructor, for the interface language and for the scan state, lead to follow(),
 * which remakes the rows or just updates their boxes and then refreshes the header, buttons and
 * filter. Ticks and Select All take the opposite path, as edits of the scan model. The filter
 * hides rows without touching ticks, so a hidden ticked row is still added.
 */
#include "ui/library/add_dictionaries_sheet.h"

#include "ui/qt_text.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "lookup/lookup_view_model.h"
#include "ui/engine_signal.h"
#include "ui/foreign_text.h"
#include "ui/library/pane_texts.h"
#include "ui/reader/reader_symbols.h"

namespace tarnwick::ui {
namespace {

constexpr int kIdRole = Qt::UserRole + 1;
// The full path, kept on the list entry so that visibleNames() can work from the entries without
// looking into the row widgets.
constexpr int kPathRole = Qt::UserRole + 2;
constexpr std::size_t kFilterFrom = 9;
// The most a row's status takes of the row's width (about 470 pixels of the sheet's 540, beside
// the mark, the margins and the list's scroll bar): a shorter status shows whole, a longer one
// (a duplicate's long title) is cut to it, and the title and its folder take the rest.
constexpr int kStatusWidth = 220;
// Stands for the other dictionary's title inside the translated "Duplicate of %@".
QString titleMarker() { return QString(QChar(0xE000)); }


}  // namespace

// The scan is held by reference, so it must outlive the sheet. locale_ is read through vm_ and not
// through the moved-from parameter, which relies on vm_ being declared before locale_ in the
// class.
AddDictionariesSheet::AddDictionariesSheet(scan::CandidateScanModel& scan, std::shared_ptr<lookup::LookupViewModel> vm,
                                           QWidget* parent)
    : QDialog(parent), scan_(scan), vm_(std::move(vm)), locale_(vm_->published().uiLocale.get()) {
  setObjectName("library.addSheet");
  setWindowModality(Qt::WindowModal);
  setFixedSize(540, 480);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 10, 12, 10);
  title_ = new QLabel(this);
  QFont headline = title_->font();
  headline.setBold(true);
  title_->setFont(headline);
  spinner_ = new QProgressBar(this);
  // An empty range makes Qt draw a busy indicator instead of a percentage.
  spinner_->setRange(0, 0);
  spinner_->setFixedSize(60, 10);
  spinner_->setTextVisible(false);
  status_ = panes::captionLabel({}, this);
  status_->setObjectName("addSheet.summary");
  header->addWidget(title_);
  header->addStretch(1);
  header->addWidget(spinner_);
  header->addWidget(status_);
  layout->addLayout(header);
  capNotice_ = panes::captionLabel({}, this);
  capNotice_->setContentsMargins(12, 0, 12, 6);
  capNotice_->setWordWrap(true);
  layout->addWidget(capNotice_);
  layout->addWidget(panes::divider(this));

  // follow() picks the page by index: 0 is the "nothing found" notice and 1 the list. The order of
  // the two addWidget() calls has to match that.
  content_ = new QStackedWidget(this);
  nothingFound_ = new QLabel(content_);
  nothingFound_->setAlignment(Qt::AlignCenter);
  nothingFound_->setMinimumHeight(160);
  panes::setTone(*nothingFound_, panes::Tone::secondary);
  content_->addWidget(nothingFound_);
  auto* listPage = new QWidget(content_);
  auto* listLayout = new QVBoxLayout(listPage);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  filterBar_ = new QWidget(listPage);
  auto* filter = new QHBoxLayout(filterBar_);
  filter->setContentsMargins(12, 6, 12, 6);
  filter->setSpacing(6);
  auto* glass = new QLabel(filterBar_);
  glass->setPixmap(ReaderSymbols::icon("magnifyingglass", SymbolTone::secondary).pixmap(12, 12));
  filterField_ = new QLineEdit(filterBar_);
  filterField_->setObjectName("addSheet.filter");
  filterField_->setFrame(false);
  filterCount_ = panes::captionLabel({}, filterBar_, panes::Tone::tertiary, true);
  clearFilter_ = new QToolButton(filterBar_);
  clearFilter_->setIcon(ReaderSymbols::icon("xmark.circle.fill", SymbolTone::secondary));
  clearFilter_->setAutoRaise(true);
  filter->addWidget(glass);
  filter->addWidget(filterField_, 1);
  filter->addWidget(filterCount_);
  filter->addWidget(clearFilter_);
  listLayout->addWidget(filterBar_);
  listLayout->addWidget(panes::divider(listPage));
  list_ = new QListWidget(listPage);
  list_->setObjectName("addSheet.list");
  list_->setFrameShape(QFrame::NoFrame);
  // Choosing is done with the check boxes alone; a list selection beside them would be a second,
  // unrelated state.
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A row is as wide as the list shows it; its texts are cut to fit, never scrolled sideways.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setMinimumHeight(220);
  listLayout->addWidget(list_, 1);
  content_->addWidget(listPage);
  layout->addWidget(content_, 1);
  connect(filterField_, &QLineEdit::textChanged, this, [this](const QString& text) { setFilter(text); });
  connect(clearFilter_, &QToolButton::clicked, this, [this] { setFilter({}); });

  layout->addWidget(panes::divider(this));
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(12, 10, 12, 10);
  selectAll_ = new QPushButton(this);
  selectNone_ = new QPushButton(this);
  cancel_ = new QPushButton(this);
  add_ = new QPushButton(this);
  add_->setObjectName("addSheet.add");
  // Push buttons in a QDialog are auto-default unless told otherwise, and would take over the
  // Enter key when focused. Turning that off leaves Enter to Add.
  for (QPushButton* button : {selectAll_, selectNone_, cancel_}) button->setAutoDefault(false);
  add_->setDefault(true);
  footer->addWidget(selectAll_);
  footer->addWidget(selectNone_);
  footer->addStretch(1);
  footer->addWidget(cancel_);
  footer->addWidget(add_);
  layout->addLayout(footer);
  connect(selectAll_, &QPushButton::clicked, this, [this] { selectAll(true); });
  connect(selectNone_, &QPushButton::clicked, this, [this] { selectAll(false); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  connect(add_, &QPushButton::clicked, this, [this] { add(); });

  // The fixed texts are set in this callback and not where the widgets are made, so that a change
  // of language renews them. locale_ has to be updated first, because t() translates with it.
  EngineSignal::of(vm_->published().uiLocale, this)->bind(this, [this] {
    locale_ = vm_->published().uiLocale.get();
    setLayoutDirection(QLocale(QString::fromStdString(locale_)).textDirection());
    title_->setText(t("Add dictionaries"));
    setWindowTitle(title_->text());
    nothingFound_->setText(t("No new dictionary files found."));
    filterField_->setPlaceholderText(t("Filter"));
    clearFilter_->setToolTip(t("Clear filter"));
    selectAll_->setText(t("Select All"));
    selectNone_->setText(t("Select None"));
    cancel_->setText(t("Cancel"));
    shown_.reset();  // the rows are made again in the new language
    follow();
  });
  EngineSignal::of(scan_.state(), this)->bind(this, [this] { follow(); });
}

AddDictionariesSheet::~AddDictionariesSheet() = default;

QString AddDictionariesSheet::t(std::string_view key, std::initializer_list<l10n::Argument> arguments) const {
  return panes::text(locale_, key, arguments);
}

// Brings the sheet in line with the scan's present state. Only the Reviewing state carries
// candidates; in any other state items is null and the list ends up empty.
void AddDictionariesSheet::follow() {
  const auto* reviewing = std::get_if<scan::CandidateScanMachine::Reviewing>(&scan_.current());
  const scan::Candidates items = reviewing ? reviewing->items : nullptr;
  // The same candidates (an edit of the ticks): the rows stay, their boxes follow.
  const auto idsOf = [](const scan::Candidates& list) {
    // The ids are kept in list order, so the same candidates in another order count as different
    // rows and are rebuilt.
    std::vector<runtime::Uuid> ids;
    if (list) {
      for (const auto& item : *list) ids.push_back(item.id);
    }
    return ids;
  };
  // Equal ids are not enough. After a language change has reset shown_, an empty new list compares
  // equal to it while, say, 5 old rows still stand; the count, 5 against 0, then forces the
  // rebuild that clears them.
  const bool sameRows = idsOf(items) == idsOf(shown_) && list_->count() == static_cast<int>(items ? items->size() : 0);
  // Has to come before rebuild() and applyFilter(), which both read shown_.
  shown_ = items;
  if (!sameRows) {
    rebuild();
  } else if (items) {
    for (int row = 0; row < list_->count(); ++row) {
      // Rows with a mark in place of a check box give null here and need no update.
      if (auto* box = list_->itemWidget(list_->item(row))->findChild<QCheckBox*>()) {
        // Without the blocker, setting the box would emit toggled and send the scan model another
        // edit in answer to its own change.
        const QSignalBlocker block(box);
        box->setChecked((*items)[static_cast<std::size_t>(row)].isSelected);
      }
    }
  }
  const bool scanning = scan_.isScanning();
  // A null list is treated as an empty one, so the counts below come out without further null
  // checks.
  const auto all = items ? *items : std::vector<scan::ValidationItem>{};
  const auto counts = scan::countCandidates(all);
  spinner_->setVisible(scanning);
  status_->setText(scanning ? t("Scanning…") : summary());
  capNotice_->setVisible(reviewing && reviewing->capped);
  capNotice_->setText(t("Only the first %@ dictionaries found are listed. Pick a smaller folder to see the others.",
                        {panes::numeral(static_cast<std::int64_t>(scan::kDefaultCandidateCap))}));
  // The notice needs a finished scan with no candidates; while the scan runs the list page stays
  // up, even if empty.
  content_->setCurrentIndex(!scanning && all.empty() ? 0 : 1);
  // Depends on the number of candidates, not of matches, so the bar does not vanish while a filter
  // narrows the list: 8 candidates hide it, 9 show it.
  filterBar_->setVisible(all.size() >= kFilterFrom);
  selectAll_->setEnabled(!scanning && counts.selectable > 0);
  selectNone_->setEnabled(!scanning && counts.selected > 0);
  add_->setEnabled(counts.selected > 0);
  add_->setText(addLabel());
  // Comes last because rebuilt rows start out visible and need the current filter applied again.
  applyFilter();
}

// Makes one list entry with its row widget for each candidate in shown_, in the same order.
// follow() and applyFilter() pair rows with candidates by index and depend on this.
void AddDictionariesSheet::rebuild() {
  list_->clear();
  // The list is cleared before this test, so a null shown_ leaves it empty rather than stale.
  if (!shown_) return;
  for (const auto& item : *shown_) {
    auto* entry = new QListWidgetItem(list_);
    entry->setData(kIdRole, QString::fromStdString(item.id.toString()));
    entry->setData(kPathRole, qs(item.url.string()));
    QWidget* row = makeRow(item);
    // Only the height matters: the entry has no text of its own to give it one. The width of 1
    // keeps a long title from asking for more than the list's width.
    entry->setSizeHint(QSize(1, row->sizeHint().height()));
    // The row was made without a parent; from here on the list owns it and deletes it with its
    // entry.
    list_->setItemWidget(entry, row);
  }
}

// Builds the widget for one candidate: a mark or check box, the stacked texts, and a status at the
// end. The caller has to give the returned widget an owner.
QWidget* AddDictionariesSheet::makeRow(const scan::ValidationItem& item) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(12, 4, 12, 4);
  line->setSpacing(8);
  // A duplicate stays tickable as long as its format is known; only registered files and unknown
  // formats lose the box.
  const bool tickable = !item.alreadyRegistered && item.formatName;
  if (item.alreadyRegistered) {
    auto* mark = new QLabel(row);
    mark->setPixmap(ReaderSymbols::icon("checkmark.circle", SymbolTone::secondary).pixmap(16, 16));
    mark->setToolTip(t("Already in the library (same file path)"));
    line->addWidget(mark);
  } else if (tickable) {
    auto* box = new QCheckBox(row);
    box->setObjectName("addSheet.tick");
    // Set before the connection below, so that the initial state is not reported as a change by
    // the user.
    box->setChecked(item.isSelected);
    // The id is copied for the handler, since the item belongs to a candidate list that a later
    // scan state may replace.
    const runtime::Uuid id = item.id;
    connect(box, &QCheckBox::toggled, this, [this, id](bool on) { setChecked(id, on); });
    line->addWidget(box);
  } else {
    auto* mark = new QLabel(row);
    mark->setPixmap(ReaderSymbols::icon("xmark.circle.fill", SymbolTone::secondary).pixmap(16, 16));
    mark->setToolTip(t("Unsupported format"));
    line->addWidget(mark);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  // The dictionary's own title where it is known, as the library will show it; the file below.
  // Each is cut to the width the row leaves it (the whole in its tooltip), its line feeds and
  // direction controls shown as symbols, and stands at the start of the row in either direction.
  auto* name = new FittedForeignLabel(row);
  name->setFullText(qs(item.title.value_or(item.url.filename().string())));
  name->setObjectName("addSheet.title");
  if (!tickable) panes::setTone(*name, panes::Tone::secondary);
  texts->addWidget(name);
  auto* folder = panes::fittedCaption(row, panes::Tone::tertiary, true, Qt::ElideMiddle);
  folder->setObjectName("addSheet.folder");
  // With a title above, this line shows the whole path, or the file name would appear nowhere.
  // Without one, the name is already above and the folder is enough: "/books/a.dat" gives "a.dat"
  // over "/books".
  folder->setFullText(qs((item.title ? item.url : item.url.parent_path()).string()));
  texts->addWidget(folder);
  if (const QString meta = metadataText(item); !meta.isEmpty()) {
    auto* metadata = panes::fittedCaption(row, panes::Tone::tertiary, true);
    metadata->setSentence(meta, {}, {});
    metadata->setObjectName("addSheet.metadata");
    texts->addWidget(metadata);
  }
  line->addLayout(texts, 1);
  // The status shows whole up to its share of the row; past it, it is cut and the title keeps
  // the rest.
  FittedForeignLabel* status = nullptr;
  // The order decides which status wins: already registered comes before duplicate, and duplicate
  // before the plain format name.
  if (item.alreadyRegistered) {
    status = panes::fittedCaption(row, panes::Tone::secondary, true);
    status->setSentence(item.registeredUnavailable ? t("Registered, could not be loaded") : t("Already added"), {}, {});
    status->setHelp(t("This file path is already in the library"));
  } else if (item.duplicateOf) {
    // The other dictionary's title is cut in its middle, so a long one keeps its start and end;
    // our own words stay whole.
    status = panes::fittedCaption(row, panes::Tone::secondary, true, Qt::ElideMiddle);
    status->setObjectName("addSheet.duplicate");
    // The marker takes the place of the title in the translated sentence, so the title's position
    // is known whatever the word order of the language, and it can be cut apart from the words
    // around it.
    status->setSentence(t("Duplicate of %@", {titleMarker().toStdString()}), titleMarker(), qs(*item.duplicateOf));
    status->setStyleSheet("color: #D9822B;");
    status->setHelp(t("Same content as “%@” — tick to add a second copy anyway", {visibleForeignText(*item.duplicateOf)}));
  } else if (item.formatName) {
    status = panes::fittedCaption(row, panes::Tone::secondary, true);
    status->setSentence(qs(*item.formatName), {}, {});
    status->setObjectName("addSheet.format");
  } else {
    status = panes::fittedCaption(row, panes::Tone::secondary, true);
    status->setSentence(t("Unsupported"), {}, {});
    status->setStyleSheet("color: #D0393E;");
  }
  // Gives the general name to the branches that set none, the registered and unsupported ones; the
  // duplicate and format labels keep theirs.
  status->setObjectName(status->objectName().isEmpty() ? QStringLiteral("addSheet.status") : status->objectName());
  // A label 90 pixels wide gets a minimum of 90 and is never squeezed; one that wants 400 gets 220
  // as both minimum and maximum, and is cut.
  status->setMinimumWidth(std::min(status->sizeHint().width(), kStatusWidth));
  status->setMaximumWidth(kStatusWidth);
  line->addWidget(status);
  return row;
}

// Joins the parts that are known. A candidate of known format without a headword count shows a
// dash in its place, while a registered or unsupported one leaves that part out.
QString AddDictionariesSheet::metadataText(const scan::ValidationItem& item) const {
  QStringList parts;
  if (item.byteSize) parts << panes::byteCount(*item.byteSize, locale_);
  if (item.headwordCount) {
    parts << t("%@ headwords", {panes::groupedCount(*item.headwordCount, locale_).toStdString()});
  } else if (item.formatName && !item.alreadyRegistered) {
    parts << t("— headwords");
  }
  return parts.join(QStringLiteral(" · "));
}

// Serves both typing and calls from code. When typing, the field already holds the text and is
// left alone, which also keeps the cursor where it is.
void AddDictionariesSheet::setFilter(const QString& text) {
  filter_ = text;
  if (filterField_->text() != text) {
    // Setting the field would otherwise emit textChanged and run this method a second time.
    const QSignalBlocker block(filterField_);
    filterField_->setText(text);
  }
  applyFilter();
}

// Hides the rows that do not match and counts those that do. The filter text is folded once, ahead
// of the loop, and the scan model is not changed.
void AddDictionariesSheet::applyFilter() {
  const std::string folded = scan::foldFilter(filter_.toStdString());
  int matches = 0;
  const int total = shown_ ? static_cast<int>(shown_->size()) : 0;
  // Bounded by both the rows and the candidates, because each row is matched against the candidate
  // at the same index.
  for (int row = 0; row < list_->count() && shown_ && row < total; ++row) {
    const bool match = scan::matchesFilter((*shown_)[static_cast<std::size_t>(row)], folded);
    list_->item(row)->setHidden(!match);
    matches += match ? 1 : 0;
  }
  filterCount_->setVisible(!filter_.isEmpty());
  clearFilter_->setVisible(!filter_.isEmpty());
  filterCount_->setText(t("%@ of %@", {panes::numeral(matches), panes::numeral(total)}));
}

// Works on all the candidates, including rows hidden by the filter, and sends them as a single
// edit.
void AddDictionariesSheet::selectAll(bool value) {
  // The buttons are disabled during a scan as well; this covers direct calls.
  if (scan_.isScanning()) return;
  scan_.edit(scan::withAllSelected(scan_.candidates(), value));
}

// Changes a copy of the candidates and hands the whole list back as an edit. An id that is no
// longer in the list is ignored.
void AddDictionariesSheet::setChecked(const runtime::Uuid& id, bool value) {
  auto items = scan_.candidates();
  const auto found = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.id == id; });
  if (found == items.end()) return;
  found->isSelected = value;
  scan_.edit(std::move(items));
}

// The locations are collected before close(), so they do not depend on what the scan holds
// afterwards. With nothing ticked the sheet stays open and the scan goes on untouched.
void AddDictionariesSheet::add() {
  auto urls = scan::locationsToAdd(scan_.candidates());
  if (urls.empty()) return;
  scan_.close();
  vm_->addFiles(std::move(urls));
  accept();
}

// The first two counts are always given, the others only above zero. Five candidates with three
// ticked, one duplicate and none registered read "3 selected · 5 found · 1 duplicate" in English.
QString AddDictionariesSheet::summary() const {
  const auto all = scan_.candidates();
  const auto counts = scan::countCandidates(all);
  const auto found = static_cast<std::int64_t>(all.size());
  QString text = panes::countedText(locale_, "%@ selected", counts.selected, {panes::numeral(counts.selected)}) +
                 panes::countedText(locale_, " · %@ found", found, {panes::numeral(found)});
  if (counts.duplicates > 0) {
    // The second placeholder takes the plural ending: 1 gives "1 duplicate", 2 gives "2
    // duplicates".
    text += t(" · %@ duplicate%@", {panes::numeral(counts.duplicates), std::string(counts.duplicates == 1 ? "" : "s")});
  }
  if (counts.already > 0) text += t(" · %@ already added", {panes::numeral(counts.already)});
  return text;
}

// Three ticked candidates give "Add (3)"; with none the brackets are left out altogether.
QString AddDictionariesSheet::addLabel() const {
  const int selected = scan::countCandidates(scan_.candidates()).selected;
  return t("Add %@", {selected > 0 ? "(" + panes::numeral(selected) + ")" : std::string()});
}

// Reads the button, so the answer is as fresh as the last follow().
bool AddDictionariesSheet::canAdd() const { return add_->isEnabled(); }

// Gives file names taken from the stored paths, even for rows that show a dictionary title
// instead.
QStringList AddDictionariesSheet::visibleNames() const {
  QStringList names;
  for (int row = 0; row < list_->count(); ++row) {
    if (list_->item(row)->isHidden()) continue;
    names << QString::fromStdString(
        std::filesystem::path(list_->item(row)->data(kPathRole).toString().toStdString()).filename().string());
  }
  return names;
}

}  // namespace tarnwick::ui
