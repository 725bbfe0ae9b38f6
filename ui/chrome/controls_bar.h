// ControlsBar: the row of reader controls at the top of the reader window — the active
// dictionary group, the dictionary ribbon, back and forward, the article zoom and the find
// button. It arranges controls and forwards every action: groups, ribbon, back and forward to
// the look-up view model, zoom to the stored "articleZoom", find to the action it is given.
//
// Zoom: the view model's articleZoom() / setArticleZoom() are the one accessor every reader and
// writer of "articleZoom" uses — finite (a value that is not a number reads as 1.0) and clamped
// to 0.5…3.0. The buttons step the stored number by 0.1 in plain double arithmetic, clamped (a
// stored 4.0 steps out to 3.0); the label shows articleZoom() × 100 rounded, "%".
//
// installShortcuts(window) adds the window keys: Ctrl+= and Ctrl++ zoom in, Ctrl+- out, Ctrl+0
// actual size, Alt+Left back, Alt+Right forward. (The window installs them once, here or in its
// own command table.)
//
// The indexing status item: while builds run, queue or stop, a spinner (not while paused), the
// status line and Pause / Resume; with nothing to index, a spinner alone while the view model
// starts up or searches.
//
// Object names: "controls.indexing", "controls.pause", "controls.group", "controls.back", "controls.forward", "controls.zoom-out",
// "controls.zoom-actual", "controls.zoom-in", "controls.find"; the ribbon "ribbon".
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "settings/settings_store.h"

class QLabel;
class QToolButton;

namespace tarnwick::lookup {
class LookupViewModel;
}
namespace tarnwick::reader {
class IndexingStatus;
}

namespace tarnwick::ui::chrome {

class DictionaryRibbon;

class ControlsBar final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kZoomStep = 0.1;

  ControlsBar(std::shared_ptr<lookup::LookupViewModel> vm, std::shared_ptr<settings::SettingsStore> defaults,
              std::function<void()> onOpenFind, QWidget* parent = nullptr);
  ~ControlsBar() override;

  void zoomIn();
  void zoomOut();
  void actualSize();

  void installShortcuts(QWidget* window);
  // The session's indexing status: the status line with Pause / Resume, and the ribbon's
  // spinners. Held shared; null removes it.
  void setIndexingStatus(std::shared_ptr<reader::IndexingStatus> status);
  DictionaryRibbon* ribbon() const { return ribbon_; }

 Q_SIGNALS:
  // The stored zoom changed (from here or elsewhere); carries zoom().
  void zoomChanged(double zoom);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  double storedZoom() const;
  void writeZoom(double value);
  void showTexts();
  void showZoom();
  void showLibrary();
  void showNavigation();
  void showIndexing();

  std::shared_ptr<lookup::LookupViewModel> vm_;
  std::shared_ptr<settings::SettingsStore> defaults_;
  std::function<void()> onOpenFind_;
  runtime::Subscription zoomWatch_;
  QToolButton* group_;
  QWidget* divider_;
  DictionaryRibbon* ribbon_;
  QWidget* spacer_;
  std::shared_ptr<reader::IndexingStatus> indexing_;
  int indexingToken_ = -1;
  QWidget* busy_;
  QLabel* indexingText_;
  QToolButton* pause_;
  QToolButton* back_;
  QToolButton* forward_;
  QToolButton* zoomOut_;
  QToolButton* zoomActual_;
  QToolButton* zoomIn_;
  QToolButton* find_;
};

}  // namespace tarnwick::ui::chrome
