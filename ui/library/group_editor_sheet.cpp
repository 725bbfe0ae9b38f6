/*
 * Edits one dictionary group: its name, its members and their order. Changes to members are
 * written at once, the name on Enter or Done, and each write runs inside the notice's attempt(),
 * which reports a failure in the sheet. Adding and removing do not touch the lists directly: the
 * published groups and loaded sources call refresh(), which fills both lists again. A drag is the
 * exception, since it has already moved the rows; reorderMembers() writes the new order and then
 * refreshes by itself.
 */
#include "ui/library/group_editor_sheet.h"

#include "ui/qt_text.h"

#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "lookup/lookup_view_model.h"
#include "manager/dictionary_manager.h"
#include "ui/destructive_choice.h"
#include "ui/engine_signal.h"
#include "ui/foreign_text.h"
#include "ui/library/pane_texts.h"
#include "ui/reader/dictionary_icon_label.h"
#include "ui/setting_write_notice.h"

namespace tarnwick::ui {
namespace {

// The id is stored on the entry as text, so that idsOf() can read the order of the rows back after
// a drag.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kTitleRole = Qt::UserRole + 2;


// The result follows the rows from top to bottom, which makes it the new member order. A row whose
// id does not parse is skipped.
std::vector<runtime::Uuid> idsOf(const QListWidget& list) {
  std::vector<runtime::Uuid> ids;
  for (int row = 0; row < list.count(); ++row) {
    if (auto id = runtime::Uuid::parse(list.item(row)->data(kIdRole).toString().toStdString())) ids.push_back(*id);
  }
  return ids;
}

QStringList titlesOf(const QListWidget& list) {
  QStringList titles;
  for (int row = 0; row < list.count(); ++row) titles << list.item(row)->data(kTitleRole).toString();
  return titles;
}

}  // namespace

GroupEditorSheet::GroupEditorSheet(std::shared_ptr<lookup::LookupViewModel> vm,
                                   std::shared_ptr<manager::DictionaryManager> manager, runtime::Uuid groupID,
                                   QWidget* parent)
    : QDialog(parent),
      vm_(std::move(vm)),
      manager_(std::move(manager)),
      groupID_(groupID),
      locale_(vm_->published().uiLocale.get()) {
  setObjectName("library.groupEditor");
  setWindowModality(Qt::WindowModal);
  setFixedSize(560, 420);
  setLayoutDirection(parent ? parent->layoutDirection() : layoutDirection());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(12);

  auto* titleRow = new QHBoxLayout;
  auto* title = new QLabel(t("Edit Group"), this);
  QFont headline = title->font();
  headline.setBold(true);
  title->setFont(headline);
  auto* remove = new QPushButton(QIcon::fromTheme("edit-delete"), t("Delete Group"), this);
  remove->setObjectName("groupEditor.delete");
  // Enter in the name field would otherwise reach the dialog's first auto-default button, and this
  // one deletes the group.
  remove->setAutoDefault(false);
  titleRow->addWidget(title);
  titleRow->addStretch(1);
  titleRow->addWidget(remove);
  layout->addLayout(titleRow);
  connect(remove, &QPushButton::clicked, this, [this] { deleteGroup(true); });

  name_ = new QLineEdit(this);
  name_->setObjectName("groupEditor.name");
  name_->setPlaceholderText(t("Group name"));
  layout->addWidget(name_);
  connect(name_, &QLineEdit::returnPressed, this, [this] { commitName(); });
  auto* hint = panes::captionLabel(t("Drag to reorder members — this sets the search/ribbon order within the group."), this);
  hint->setWordWrap(true);
  layout->addWidget(hint);

  auto* columns = new QHBoxLayout;
  columns->setSpacing(12);
  // Builds one column and hands its widgets back through the reference parameters, so members_ and
  // available_ are unset until their call has run.
  const auto column = [&](QLabel*& heading, QListWidget*& list, QLabel*& empty, bool reorderable) {
    auto* box = new QVBoxLayout;
    box->setSpacing(4);
    heading = panes::captionLabel({}, this);
    box->addWidget(heading);
    if (reorderable) {
      auto* members = new panes::ReorderableList(this);
      // Looks members_ up when a drag happens, not now: the pointer is assigned only a few lines
      // further on.
      members->onReordered = [this] { reorderMembers(idsOf(*members_)); };
      members->setToolTip(panes::ReorderableList::withMoveKeys(
          t("Drag to reorder members — this sets the search/ribbon order within the group.")));
      list = members;
    } else {
      list = new QListWidget(this);
    }
    list->setAlternatingRowColors(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->addWidget(list, 1);
    // The hint over an empty list fills its viewport through a layout of the viewport's own, so
    // it has the list's size from the first layout on, not the size the list had when built.
    empty = panes::captionLabel({}, list->viewport(), panes::Tone::tertiary);
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    auto* overlay = new QVBoxLayout(list->viewport());
    overlay->setContentsMargins(8, 8, 8, 8);
    overlay->addWidget(empty);
    columns->addLayout(box, 1);
  };
  column(membersHeading_, members_, membersEmpty_, true);
  column(availableHeading_, available_, availableEmpty_, false);
  members_->setObjectName("groupEditor.members");
  available_->setObjectName("groupEditor.available");
  layout->addLayout(columns, 1);

  writeNotice_ = new SettingWriteNotice([this] { return locale_; }, this);
  writeNotice_->setObjectName("groupEditor.writeFailure");
  layout->addWidget(writeNotice_);

  auto* footer = new QHBoxLayout;
  footer->addStretch(1);
  auto* done = new QPushButton(t("Done"), this);
  done->setObjectName("groupEditor.done");
  done->setAutoDefault(false);
  footer->addWidget(done);
  layout->addLayout(footer);
  connect(done, &QPushButton::clicked, this, [this] {
    // A name the registry refused keeps the sheet open, saying why.
    if (commitName()) accept();
  });

  // The name is filled in once, here, and not in refresh(), so adding a member does not overwrite
  // a name that is still being typed.
  for (const auto& group : vm_->published().groups.get()) {
    if (group.id == groupID_) name_->setText(qs(group.name));
  }
  auto& published = vm_->published();
  EngineSignal::of(published.groups, this)->bind(this, [this] { refresh(); });
  EngineSignal::of(published.loadedSources, this)->bind(this, [this] { refresh(); });
}

GroupEditorSheet::~GroupEditorSheet() = default;

QString GroupEditorSheet::t(std::string_view key, std::initializer_list<l10n::Argument> arguments) const {
  return panes::text(locale_, key, arguments);
}

// Refills both lists from the current data. Members come from the manager in its order; the
// available ones are the loaded sources that are not in this group.
void GroupEditorSheet::refresh() {
  const auto fill = [this](QListWidget& list, const std::vector<library::ManagedDictionary>& dictionaries, bool member) {
    list.clear();
    for (const auto& dictionary : dictionaries) {
      auto* item = new QListWidgetItem(&list);
      item->setData(kIdRole, qs(dictionary.id().toString()));
      item->setData(kTitleRole, qs(dictionary.title()));
      auto* holder = new QWidget(&list);
      auto* line = new QHBoxLayout(holder);
      line->setContentsMargins(4, 1, 4, 1);
      line->setSpacing(8);
      auto* badge = new DictionaryIconLabel(dictionary, 16, locale_, holder);
      // Cut to the width its column leaves it, shown as every title is (ui/foreign_text.h).
      auto* title = new FittedForeignLabel(holder);
      title->setFullText(qs(dictionary.title()));
      title->setObjectName("groupEditor.title");
      auto* button = new QToolButton(holder);
      button->setAutoRaise(true);
      button->setAttribute(Qt::WA_Hover);
      button->setIcon(QIcon::fromTheme(member ? "list-remove" : "list-add"));
      button->setToolTip(member ? t("Remove from group") : t("Add to group"));
      // Copied for the click handler, because the dictionary lives in a vector that is gone once
      // refresh() has finished.
      const runtime::Uuid id = dictionary.id();
      connect(button, &QToolButton::clicked, this, [this, id, member] { member ? removeMember(id) : addMember(id); });
      line->addWidget(badge);
      line->addWidget(title, 1);
      line->addWidget(button);
      // Only the height counts; the width of 1 keeps long titles from widening the row beyond its
      // column.
      item->setSizeHint(QSize(1, holder->sizeHint().height()));
      list.setItemWidget(item, holder);
    }
  };
  const auto members = manager_->members(groupID_);
  std::vector<library::ManagedDictionary> available;
  // The published sources may be null, in which case the available list is simply empty.
  if (const auto sources = vm_->published().loadedSources.get()) {
    for (const auto& dictionary : *sources) {
      if (!vm_->isInGroup(dictionary.id(), groupID_)) available.push_back(dictionary);
    }
  }
  fill(*members_, members, true);
  fill(*available_, available, false);
  membersHeading_->setText(t("In group (%@)", {panes::numeral(static_cast<std::int64_t>(members.size()))}));
  availableHeading_->setText(t("Available (%@)", {panes::numeral(static_cast<std::int64_t>(available.size()))}));
  membersEmpty_->setText(t("No dictionaries yet — add from the right."));
  availableEmpty_->setText(t("Every dictionary is in this group."));
  for (auto [empty, list] : {std::pair{membersEmpty_, members_}, std::pair{availableEmpty_, available_}}) {
    // The hint lies over the list's viewport, so it has to be hidden as soon as there are rows.
    empty->setVisible(list->count() == 0);
  }
}

void GroupEditorSheet::setName(const QString& name) { name_->setText(name); }

// Tells whether the sheet may close. A blank name is not written but counts as success, so Done
// then closes the sheet and the group keeps its old name.
bool GroupEditorSheet::commitName() {
  const QString trimmed = name_->text().trimmed();
  if (trimmed.isEmpty()) return true;
  return writeNotice_->attempt("rename a group", [&] { manager_->renameGroup(groupID_, trimmed.toStdString()); });
}

// Does not move the row itself; the lists change when the published groups do.
void GroupEditorSheet::addMember(const runtime::Uuid& id) {
  writeNotice_->attempt("add a group member", [&] { manager_->addToGroup(id, groupID_); });
}

void GroupEditorSheet::removeMember(const runtime::Uuid& id) {
  writeNotice_->attempt("remove a group member", [&] { manager_->removeFromGroup(id, groupID_); });
}

// Refreshes whether or not the write succeeded: after a failure the dragged rows go back to the
// order the manager still holds.
void GroupEditorSheet::reorderMembers(const std::vector<runtime::Uuid>& loadedOrder) {
  writeNotice_->attempt("reorder a group", [&] { manager_->reorderLoadedMembers(groupID_, loadedOrder); });
  refresh();
}

// Passing false skips the question. The choice is an index into the list of actions, so 0 is
// "Delete" and any other answer leaves the group alone.
void GroupEditorSheet::deleteGroup(bool ask) {
  if (ask && chooseDestructiveAction(this, t("Delete this group?"),
                                     t("The group is removed. The dictionaries themselves are not affected."),
                                     {t("Delete")}, t("Cancel")) != 0) {
    return;
  }
  // The sheet closes only when the deletion went through; otherwise it stays open with the notice.
  if (writeNotice_->attempt("delete a group", [&] { vm_->deleteGroup(groupID_); })) accept();
}

// Titles in the order of the rows on screen, read from the entries and therefore never cut to the
// column's width.
QStringList GroupEditorSheet::memberTitles() const { return titlesOf(*members_); }
QStringList GroupEditorSheet::availableTitles() const { return titlesOf(*available_); }

}  // namespace tarnwick::ui
