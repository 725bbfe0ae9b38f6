// AddDictionariesSheet: the review of one candidate scan. While the scan validates it shows
// "Scanning…"; then every candidate with its mark or check box, file name, folder, size and
// headword count, and status (already added, duplicate of, format, unsupported); a filter bar
// from nine candidates on (ICU folding over the whole path); Select All / Select None (one edit
// of the whole list), Cancel and "Add (n)". Every change is an edit of the scan model; Add
// closes the scan and hands the ticked locations, in review order, to the view model.
// A window-modal dialog over the library pane; finishing it in any way closes the scan.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "l10n/placeholders.h"
#include "runtime/uuid.h"
#include "scan/candidate_scan_machine.h"

namespace tarnwick::lookup {
class LookupViewModel;
}

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QWidget;

namespace tarnwick::ui {

class AddDictionariesSheet final : public QDialog {
  Q_OBJECT

 public:
  AddDictionariesSheet(scan::CandidateScanModel& scan, std::shared_ptr<lookup::LookupViewModel> vm,
                       QWidget* parent = nullptr);
  ~AddDictionariesSheet() override;

  void setFilter(const QString& text);
  void clearFilter() { setFilter({}); }
  void selectAll(bool value);
  void setChecked(const runtime::Uuid& id, bool value);
  void add();

  QString summary() const;
  QString addLabel() const;
  bool canAdd() const;
  // The candidates shown under the filter, by file name, in list order.
  QStringList visibleNames() const;
  // The metadata line of a candidate (size · headwords), empty when it has none.
  QString metadataText(const scan::ValidationItem& item) const;

 private:
  QString t(std::string_view key, std::initializer_list<l10n::Argument> arguments = {}) const;
  void follow();
  void rebuild();
  void applyFilter();
  QWidget* makeRow(const scan::ValidationItem& item);

  scan::CandidateScanModel& scan_;
  std::shared_ptr<lookup::LookupViewModel> vm_;
  std::string locale_;
  QString filter_;
  scan::Candidates shown_;

  QLabel* title_;
  QProgressBar* spinner_;
  QLabel* status_;
  QLabel* capNotice_;
  QStackedWidget* content_;
  QLabel* nothingFound_;
  QWidget* filterBar_;
  QLineEdit* filterField_;
  QLabel* filterCount_;
  QToolButton* clearFilter_;
  QListWidget* list_;
  QPushButton* selectAll_;
  QPushButton* selectNone_;
  QPushButton* cancel_;
  QPushButton* add_;
};

}  // namespace tarnwick::ui
