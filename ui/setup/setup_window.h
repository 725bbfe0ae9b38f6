// The setup window ("host-setup"): the first-launch wizard of setup::HostSetupController in two
// pages that share one window — the welcome page (the book artwork large, the name and version,
// two sentences, "Start setup" and "Skip setup") and the book page (a header with the artwork
// small and "Set up %@", a scrolling column of step cards, "Finish later"). The artwork glides
// from the welcome slot to the header slot when setup starts, while the welcome page breaks
// apart letter by letter (ScatterPage) and the book page arrives (the title from the right, the
// cards from below); the current card's page unfolds (StepFold).
//
// A card becoming current turns its marker and border while its summary folds up and its page
// unfolds (the card it leaves does the reverse) and the column scrolls it to the top, where it
// stays while the pages fold and the column is laid out again, until the user scrolls.
//
// Reduce motion (the application's switch, ui/reduce_motion.h: the desktop's setting or
// TARNWICK_REDUCE_MOTION=1, which the window tests use for stable screenshots): nothing slides,
// scatters, springs or folds; the greeting fades out and the book page fades in (0.2 s), cards
// change and scroll at once and the artwork jumps.
//
// Seams the application fills: the dictionary titles of the reader's library, the library pane
// (the local step), the import pane opened with the downloaded file (the WordNet step), the
// language picker, and showing a file in the file manager. Without them the window still works:
// an empty frame stands where a pane goes, and a simple list picks the language.
//
// Closing the window by any means finishes the wizard for good (the controller's finish()).
// Object names are the accessibility identifiers: "host.setup.start", "host.setup.edit.<raw
// value>", "host.setup.continue.language", and, for tests, "host.setup.card.<raw value>".
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "setup/setup_controller.h"
#include "shell/language_controller.h"

class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace tarnwick::ui::setup {

class ScatterPage;
class BookArtwork;

class SetupWindow : public QWidget {
  Q_OBJECT
 public:
  struct Seams {
    std::function<std::vector<std::string>()> dictionaryTitles;
    std::function<QWidget*(QWidget* parent)> libraryPane;
    std::function<QWidget*(QWidget* parent, const std::filesystem::path& file)> importPane;
    std::function<QWidget*(QWidget* parent)> languagePicker;
    std::function<void(const std::filesystem::path& file)> showFile;
    QPixmap artwork;   // the book artwork (the application icon cropped to its visible part)
    QString version;   // "0.0.1"
    QString build;     // "2"
  };

  SetupWindow(tarnwick::setup::HostSetupController& controller, shell::HostLanguageController& language, Seams seams,
              QWidget* parent = nullptr);
  ~SetupWindow() override;

  // Reduce motion for this window alone (tests); otherwise the application's switch
  // (ui/reduce_motion.h), read at every change.
  void setReduceMotion(bool reduce);
  bool reduceMotion() const;

  // For tests and screenshots: the welcome page's scatter progress (0 at rest, 1 gone).
  void setScatterProgress(double progress);
  bool showsWelcome() const;
  // The step the window now shows, once its page is built and scrolled into place (tests wait
  // for it before they look or take a screenshot).
  std::optional<tarnwick::setup::SetupStep> settledStep() const {
    return settled_ ? shownStep_ : std::nullopt;
  }
  // What the last change of step set in motion (tests read it; the motion itself is timed).
  struct Motion {
    enum class Page { none, fade, scatter };
    Page page = Page::none;                             // the greeting leaving
    std::optional<tarnwick::setup::SetupStep> unfolds;  // the card that became current
    std::optional<tarnwick::setup::SetupStep> foldsUp;  // the card whose page folds away
    bool scrolls = false;                               // the column scrolls to the card, animated
  };
  const Motion& lastMotion() const { return motion_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void changeEvent(QEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  // Tab into the column of cards from outside it brings the control it reaches into view (the
  // column is no stop of its own).
  bool focusNextPrevChild(bool next) override;

 private:
  void rebuild();
  void buildWelcome();
  void buildBook();
  QWidget* card(tarnwick::setup::SetupStep step, QWidget* parent);
  QWidget* stepBody(tarnwick::setup::SetupStep step, QWidget* parent);
  QWidget* navigation(QWidget* parent);
  QString summary(tarnwick::setup::SetupStep step) const;
  void advance(bool skip);
  void startSetup();
  void placeArtwork(bool animate);
  void arrive();
  void setArrival(double arrival);
  void onStepChanged();
  // The window has settled once the scroll to the current card has ended and no page is still
  // folding (`build`: the rebuild that scrolled; a later one settles by itself).
  void settle(int build);

  tarnwick::setup::HostSetupController& controller_;
  shell::HostLanguageController& language_;
  Seams seams_;
  std::optional<bool> reduceMotion_;
  bool wasWelcome_ = true;
  std::optional<tarnwick::setup::SetupStep> shownStep_;

  QPointer<ScatterPage> welcome_;
  QPointer<QWidget> book_;
  QPointer<QWidget> welcomeSlot_;
  QPointer<QWidget> headerSlot_;
  QPointer<QWidget> headerText_;
  QPointer<QWidget> column_;
  QPointer<QScrollArea> scroll_;
  QPointer<QWidget> currentBody_;  // the current card's page
  // The library pane of the local step, made once: a rebuild (a language change, a download's
  // state) moves it into the new page, so that a review in progress stays open.
  QPointer<QWidget> libraryPane_;
  QPixmap outgoing_;               // while the column is rebuilt: a picture of the page that leaves
  BookArtwork* artwork_;
  QPointer<QVariantAnimation> scatter_;
  QPointer<QVariantAnimation> arrival_;
  QPointer<QVariantAnimation> glide_;
  double arrivalValue_ = 1;
  bool rebuildQueued_ = false;
  Motion motion_;
  bool settled_ = false;
  int builds_ = 0;
};

}  // namespace tarnwick::ui::setup
