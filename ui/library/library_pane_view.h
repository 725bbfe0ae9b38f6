// LibraryPaneView: the Library pane of one reader session — adding dictionaries (files or a
// folder, validated off the UI thread and reviewed in AddDictionariesSheet), the library list
// (enable switch, badge, title, format and count, path, dark colours, remove; drag to reorder;
// several rows selected to remove at once; a change the registry refuses says why in the pane's
// write notice), the registrations that could not be loaded, the
// deep-validation check box ("deepValidationOnAdd") and the groups section with its editor.
//
// Every change goes through the session's library manager or look-up view model, whose change
// hook republishes the library; the pane redraws from the published lists and keeps no copy of
// its own except the cached list of unavailable registrations, read again on each change.
// UI thread only.
#pragma once

#include <QPoint>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "l10n/placeholders.h"
#include "manager/unavailable_reason.h"
#include "runtime/uuid.h"
#include "scan/candidate_scan_machine.h"
#include "ui/library/library_pane.h"

namespace tarnwick::session {
class ReaderSession;
}
namespace tarnwick::lookup {
class LookupViewModel;
}
namespace tarnwick::library {
class ManagedDictionary;
struct RegisteredDictionaryRecord;
}

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QLayout;

namespace tarnwick::ui {

class AddDictionariesSheet;
class GroupEditorSheet;
class SettingWriteNotice;

class LibraryPaneView final : public QWidget {
  Q_OBJECT

 public:
  // Asks the user to confirm: true for the destructive action. Tests inject an answer.
  using Confirmer = std::function<bool(QWidget* parent, const QString& title, const QString& message,
                                       const QString& action)>;

  LibraryPaneView(std::shared_ptr<session::ReaderSession> session, std::vector<std::filesystem::path> initialLocations,
                  QWidget* parent = nullptr);
  ~LibraryPaneView() override;

  void setPicker(LocationPicker picker) { picker_ = std::move(picker); }
  void setConfirmer(Confirmer confirmer) { confirmer_ = std::move(confirmer); }
  // Keeps room in the library list for at least `rows` rows (0: no such minimum), for a host
  // whose page scrolls (the setup window): its page scrolls instead of squeezing the list.
  void setMinimumListRows(int rows);

  // The user's actions, as the buttons run them.
  void addFiles();
  void addFolder();
  void validatePicked(std::vector<std::filesystem::path> locations);
  void removeSelected();
  void removeDictionaries(const std::vector<runtime::Uuid>& ids);
  void removeRegistration(const std::string& recordID);
  void setDictionaryEnabled(const runtime::Uuid& id, bool enabled);
  void newGroup();
  void suggestGroups();
  void editGroup(const runtime::Uuid& groupID);
  void editDarkColors(const runtime::Uuid& id);

  const std::shared_ptr<lookup::LookupViewModel>& viewModel() const { return vm_; }
  scan::CandidateScanModel& candidateScan() { return *scan_; }
  AddDictionariesSheet* addSheet() const { return sheet_; }
  GroupEditorSheet* groupEditor() const { return editor_; }
  QListWidget* libraryList() const { return list_; }
  // The line saying why the last change could not be saved (hidden when none failed).
  SettingWriteNotice* writeNotice() const { return writeNotice_; }
  QString groupMessage() const;
  std::vector<runtime::Uuid> selection() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString t(std::string_view key, std::initializer_list<l10n::Argument> arguments = {}) const;
  void showTexts();
  void fitListRows();
  // The outcome of adding (the view model's line) while the pane shows.
  void showScanResult();
  // The status lines go: they were written in another language, or on another visit.
  void clearStatusLines();
  // The line under the Groups header (hidden when empty).
  void showGroupMessage(const QString& text);
  void refresh();
  void refreshLibrary();
  void refreshGroups();
  void refreshUnavailable();
  // Why a registration could not be loaded, in the interface language (the file named isolated);
  // an unknown kind as the engine said it, without the leading "<fileName>: ".
  QString unavailableSentence(const manager::UnavailableReason& reason, const std::string& fileName) const;
  // The engine's line of a failed opening for a tooltip: the file name isolated, nothing in it
  // or after it able to break or reverse the line.
  static QString engineLine(const std::string& line, const std::string& fileName);
  void alignToStart(QLabel& label) const;
  void followScan();
  void listReordered();
  void updateSelection();
  QWidget* makeRow(const library::ManagedDictionary& dictionary);
  // The row's own actions (its buttons but the switch, which Space turns) as a menu at `at`.
  void showRowMenu(QListWidgetItem& item, const QPoint& at);
  bool confirm(const QString& title, const QString& message, const QString& action);

  std::shared_ptr<session::ReaderSession> session_;
  std::shared_ptr<lookup::LookupViewModel> vm_;
  std::vector<std::filesystem::path> initialLocations_;
  bool reviewedInitial_ = false;
  std::optional<std::string> textsLocale_;  // the language the texts were last shown in
  std::unique_ptr<scan::CandidateScanModel> scan_;
  LocationPicker picker_;
  Confirmer confirmer_;
  std::vector<library::RegisteredDictionaryRecord> unavailable_;

  QPushButton* addFilesButton_;
  QPushButton* addFolderButton_;
  QPushButton* removeSelectedButton_;
  QLabel* scanResult_;
  SettingWriteNotice* writeNotice_;
  QLabel* explanation_;
  QCheckBox* deepValidation_;
  QLabel* deepValidationCaption_;  // the box's text, which wraps
  QWidget* groupsSection_;
  QLabel* groupsTitle_;
  QLabel* groupMessage_;
  QPushButton* newGroupButton_;
  QPushButton* suggestButton_;
  QLabel* noGroups_;
  QWidget* chips_;
  QLayout* chipsLayout_;
  QWidget* unavailableSection_;
  QLabel* unavailableTitle_;
  QVBoxLayout* unavailableRows_;
  QLabel* emptyState_;
  QLabel* listHint_;
  QListWidget* list_;
  int minimumListRows_ = 0;
  AddDictionariesSheet* sheet_ = nullptr;
  GroupEditorSheet* editor_ = nullptr;
  bool rebuilding_ = false;
};

}  // namespace tarnwick::ui
