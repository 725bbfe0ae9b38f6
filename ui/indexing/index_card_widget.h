// IndexCardWidget: one index-type card of the Indexing pane (Body, Fuzzy or Full text of one
// dictionary), made once and updated in place from the model's card values, so a publish never
// takes away the focus or moves the pane. It shows the card's symbol and title; while it builds,
// the progress pie and "n%"; its size lines (faded while it builds); the path of its index file
// while the file is on disk (plain text, selectable, scrolling sideways when it is long, the whole
// path in the tooltip); and the controls of its state, one under the other:
//   notApplicable  "N/A — built-in index"        building  Remove
//   noFile         Build                          failed    "Build failed", Retry
//   disabled       Remove, Enable                 enabled   Remove, Disable
// A building or enabled card is active: the accent tints its symbol, background and border.
// The card's help text is its tooltip. UI thread only.
#pragma once

#include <QFrame>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "indexing_panel/indexing_settings_model.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick::ui {

// The build progress of a card: a disc whose wedge grows clockwise from twelve o'clock.
class ProgressPie final : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressPie(QWidget* parent = nullptr);
  void setPercent(int percent);
  int percent() const { return percent_; }
  QSize sizeHint() const override { return {11, 11}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int percent_ = 0;
};

class IndexCardWidget final : public QFrame {
  Q_OBJECT

 public:
  // What the buttons do with the card they show.
  struct Actions {
    std::function<void(const indexing_panel::IndexCard&)> build;  // Build and Retry
    std::function<void(const indexing_panel::IndexCard&)> remove;
    std::function<void(const indexing_panel::IndexCard&, bool on)> setEnabled;
  };

  IndexCardWidget(Actions actions, QWidget* parent = nullptr);

  // Shows `card` in `locale`, changing only what differs from what is shown.
  void setCard(const indexing_panel::IndexCard& card, const std::string& locale);
  const indexing_panel::IndexCard& card() const { return card_; }
  bool isActive() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyLook();
  // Build, Remove, Enable, Disable: which to show.
  void showButtons(std::array<bool, 4> shown);
  QPushButton* addButton(const char* name, std::function<void()> action);

  Actions actions_;
  indexing_panel::IndexCard card_;
  std::string locale_;
  QLabel* symbol_;
  QLabel* title_;
  QWidget* progress_;
  ProgressPie* pie_;
  QLabel* percent_;
  QWidget* sizes_;
  QVBoxLayout* sizeLines_;
  QScrollArea* pathArea_;
  QLabel* path_;
  QLabel* builtIn_;
  QLabel* failed_;
  QPushButton* build_;
  QPushButton* remove_;
  QPushButton* enable_;
  QPushButton* disable_;
};

}  // namespace tarnwick::ui
