// GroupEditorSheet: one group's name, members and their order. Every change goes straight to the
// library manager (the name only on Return or Done); the sheet redraws from the view model's
// published lists. Reordering hands the manager the new order of the loaded members, and members
// whose dictionaries are not loaded now keep their places. A change the registry refuses says why
// in the sheet's write notice (a refused deletion keeps the sheet open). A window-modal dialog.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "l10n/placeholders.h"
#include "runtime/uuid.h"

namespace tarnwick::lookup {
class LookupViewModel;
}
namespace tarnwick::manager {
class DictionaryManager;
}

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tarnwick::ui {

class SettingWriteNotice;

class GroupEditorSheet final : public QDialog {
  Q_OBJECT

 public:
  GroupEditorSheet(std::shared_ptr<lookup::LookupViewModel> vm, std::shared_ptr<manager::DictionaryManager> manager,
                   runtime::Uuid groupID, QWidget* parent = nullptr);
  ~GroupEditorSheet() override;

  const runtime::Uuid& groupID() const { return groupID_; }
  void setName(const QString& name);
  // False when the registry refused the name (the sheet says why).
  bool commitName();
  void addMember(const runtime::Uuid& id);
  void removeMember(const runtime::Uuid& id);
  // A new order of the listed (loaded) members.
  void reorderMembers(const std::vector<runtime::Uuid>& loadedOrder);
  // Deletes the group (after the confirmation, when `ask`) and closes the sheet.
  void deleteGroup(bool ask = true);
  QStringList memberTitles() const;
  QStringList availableTitles() const;
  SettingWriteNotice* writeNotice() const { return writeNotice_; }

 private:
  QString t(std::string_view key, std::initializer_list<l10n::Argument> arguments = {}) const;
  void refresh();

  std::shared_ptr<lookup::LookupViewModel> vm_;
  std::shared_ptr<manager::DictionaryManager> manager_;
  runtime::Uuid groupID_;
  std::string locale_;
  QLineEdit* name_;
  QLabel* membersHeading_;
  QLabel* availableHeading_;
  QListWidget* members_;
  QListWidget* available_;
  QLabel* membersEmpty_;
  QLabel* availableEmpty_;
  SettingWriteNotice* writeNotice_;
};

}  // namespace tarnwick::ui
