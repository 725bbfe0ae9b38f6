// IndexingPaneView: the Indexing pane of one reader session over its IndexingSettingsModel — a
// scrolling page with background indexing (parallel builds 1–3, automatic building), storage
// (total index size, orphans and Reclaim), and per dictionary its title, the total size of its
// index files and one card per index type (state, sizes, path, progress; Build / Retry, Enable /
// Disable, Remove with its confirmation, on a building card too); under the page a strip with the
// status line ("Idle", or Pause / Resume beside what runs) and a row per running and per queued
// dictionary (three at most in view, the others scroll), so the cards never move while the line
// and the rows come and go. Rows and cards are widgets kept per dictionary and per card and
// updated in place from each publish, so the focus and the scroll position survive progress; the
// page never grows wider than the pane. While the pane is
// shown and builds run, the model refreshes every 1.5 s (a QTimer that stops when the pane is
// hidden). UI thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "indexing_panel/indexing_settings_model.h"

namespace tarnwick::session {
class ReaderSession;
}

class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace tarnwick::ui {

class BuildRowWidget;
class DictionaryCardsWidget;

class IndexingPaneView final : public QWidget {
  Q_OBJECT

 public:
  // Asks which removal to make: the index of the chosen action in `actions`, or -1 for Cancel.
  using RemovalChooser = std::function<int(QWidget* parent, const QString& title, const QString& message,
                                           const QStringList& actions)>;

  IndexingPaneView(std::shared_ptr<session::ReaderSession> session, QWidget* parent = nullptr);
  ~IndexingPaneView() override;

  const std::shared_ptr<session::ReaderSession>& session() const { return session_; }
  const std::shared_ptr<indexing_panel::IndexingSettingsModel>& model() const { return model_; }
  void setInterfaceLocale(std::string locale);
  void setRemovalChooser(RemovalChooser chooser) { chooser_ = std::move(chooser); }

  // The card actions, as the card buttons run them.
  void removeIndex(const indexing_panel::IndexCard& card);
  QString statusText() const;
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QString t(std::string_view key, std::initializer_list<l10n::Argument> arguments = {}) const;
  void showTexts();
  void showStatus();
  void showStorage();
  void showCards();
  void followBuilds();
  void keepRoomBelow(int viewportGrowth);
  void releaseRoomBelow();

  std::shared_ptr<session::ReaderSession> session_;
  std::shared_ptr<indexing_panel::IndexingSettingsModel> model_;
  std::string locale_;
  RemovalChooser chooser_;
  QTimer* liveRefresh_;
  QScrollArea* scroll_;
  QVBoxLayout* page_;
  int roomBelow_ = 0;  // blank height added under the page to keep the scroll position
  QWidget* strip_;
  QScrollArea* rowsScroll_;

  QLabel* statusTitle_;
  QLabel* status_;
  QPushButton* pause_;
  QLabel* workersTitle_;
  QButtonGroup* workers_;
  QLabel* workersHint_;
  QCheckBox* autoBuild_;
  QLabel* autoBuildHint_;
  QLabel* storageTitle_;
  QLabel* totalTitle_;
  QLabel* total_;
  QLabel* orphans_;
  QLabel* storageHint_;
  QPushButton* reclaim_;
  QLabel* cardsTitle_;
  QLabel* cardsHint_;
  QLabel* noDictionaries_;
  QVBoxLayout* buildRows_;
  std::map<dict::Uuid, BuildRowWidget*> buildRowWidgets_;
  QVBoxLayout* cards_;
  std::map<dict::Uuid, DictionaryCardsWidget*> dictionaryWidgets_;
};

}  // namespace tarnwick::ui
