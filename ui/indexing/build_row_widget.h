// BuildRowWidget: one row of the Indexing pane's status section, made once per dictionary and
// updated in place — a dictionary being indexed ("gearshape.2.fill", its title and the type it
// builds, a progress bar with "n%", or a busy bar and "…" while the progress is unknown) or one
// waiting in the queue ("clock", its title, "Queued"). UI thread only.
#pragma once

#include <QWidget>

#include <string>

#include "indexing_panel/indexing_settings_model.h"

class QLabel;
class QProgressBar;

namespace tarnwick::ui {

class FittedForeignLabel;

class BuildRowWidget final : public QWidget {
  Q_OBJECT

 public:
  explicit BuildRowWidget(QWidget* parent = nullptr);

  void setRow(const indexing_panel::BuildRow& row, const std::string& locale);
  const indexing_panel::BuildRow& row() const { return row_; }
  // What the row's trailing text reads: "n%", "…" or "Queued".
  QString trailingText() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void showSymbol();

  indexing_panel::BuildRow row_;
  bool shown_ = false;
  QLabel* symbol_;
  FittedForeignLabel* title_;
  QLabel* job_;
  QProgressBar* bar_;
  QLabel* trailing_;
};

}  // namespace tarnwick::ui
