// ArticlePane: the right side of the reader window. From top to bottom: the link-fallback
// banner (while a followed link found nothing), then the article area on the article
// background: the placeholder when nothing is selected, the load error, or the selected entry
// under its header bar (headwords · dictionary) in the renderer makeArticleView() gives for it,
// the entries collapsed into its result row following it in the same article. The header bar lies
// over the article's top on an ArticleHeaderBackground: the page colour while the article rests
// at its top, translucent with a hairline and a shadow as it scrolls under the bar (the views'
// articleScrolled / headerScrollChanged); back to rest for every new article.
// The web view, costly to start, is started for the first HTML article — or with the window when
// HTML articles were shown before (the settings' hint `webArticlesAtStart`) — and kept while
// other renderers are on show, for a minute: then it and its page process are released (about
// 60 MiB of PSS) and the next HTML article starts them again. The HTML view on show is released
// the same way once the window has been out of sight (hidden to the status item, or minimised) for
// that keep time; when the window comes back the article is shown again at once in a new view,
// where it was scrolled to, at the same zoom, with the find bar's search and current match as they
// were; a window back before the keep time releases nothing. The find bar, when one is set,
// floats at the area's top trailing corner.
//
// The pane follows the selected entry's value (not only its row id), so a refresh that puts
// another dictionary's entry under the same row shows that entry. Companions come from the
// entry's own dictionary, found by identifier. The zoom given to the renderer is the view
// model's clamped article zoom. Every renderer searches with the window's find model and plays
// sounds through a player of its own, stopped whenever another article is shown; a failed sound
// shows its message under the header bar (AudioFailureLabel) until then and goes to the view
// model's diagnostics. The settings that shape an article (dslSelectableText, the background
// colours, linen, link underlining, hover choices, pinch zoom) reach the article on show at once.
// Every view gets the host's actions for selected text (`interop`).
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "dict/dictionary_entry.h"
#include "library/library_model.h"
#include "lookup/entries.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;

namespace tarnwick::lookup {
class LookupViewModel;
}
namespace tarnwick::find {
class ArticleFindModel;
}
namespace tarnwick::reader {
class ReaderInterop;
}

namespace tarnwick::ui {

class ArticleAudioPlayback;
class ArticleHeaderBackground;
class ArticleView;
struct ArticlePaper;
class AudioFailureLabel;
class FocusFrame;
class PaneHeader;
class WebArticleView;
class WindowSightWatch;
struct ArticleViewSetup;
struct ReaderNotice;
enum class ArticleViewVariant;

class ArticlePane final : public QWidget {
  Q_OBJECT

 public:
  // `findModel`: the window's find model (outlives the pane); null: the article is not searched.
  // `interop`: the host's actions for selected text (outlives the pane); null: none.
  ArticlePane(std::shared_ptr<lookup::LookupViewModel> vm, find::ArticleFindModel* findModel,
              const reader::ReaderInterop* interop = nullptr, QWidget* parent = nullptr);
  ~ArticlePane() override;

  ArticleView* articleView() const { return view_; }
  // The entry on show, shared with the result list it came from.
  const lookup::SharedEntry& shownEntry() const { return shown_; }
  // The entries collapsed into the shown entry's result row, shown after it.
  const std::vector<std::shared_ptr<const dict::DictionaryEntry>>& shownCollapsedEntries() const {
    return shownCollapsed_;
  }
  // Whether the renderer has painted the entry on show (an HTML page loads after it is shown).
  bool articlePainted() const { return shown_ && shownPainted_; }
  // The header's text ("house · WordNet") or, without an entry, the placeholder's lines.
  QString headerText() const;
  QString placeholderText() const;
  bool showsPlaceholder() const;
  // The find bar's place: the top trailing corner, the article moved down under it while it is
  // open; it closes when the article goes (no entry shown). The pane takes ownership.
  void setFindBar(QWidget* bar);
  QWidget* findBar() const { return findBar_; }
  // The article paper (colour and linen) for the current palette and settings, and its colour.
  ArticlePaper paper() const;
  QColor backgroundColor() const;
  // The header bar over the article, its background and that background's scroll progress (0 at
  // rest, 1 fully scrolled under the bar).
  QLabel* headerBar() const { return header_; }
  ArticleHeaderBackground* headerBackground() const;
  double headerScrollProgress() const;
  // The line that tells a failed sound (hidden while there is none).
  AudioFailureLabel* audioFailureLabel() const { return audioFailure_; }
  void retranslate();
  // Whether the web page started ahead of the first HTML article is still on its way up.
  bool warmingUp() const;
  // Gives the keyboard focus to the article on show (its text or page), for reading by keys.
  void focusArticle();
  // Whether a web view is kept aside (started ahead, or kept after an HTML article).
  bool keepsWebView() const { return spareHtml_ != nullptr; }
  // How long a web view put aside for another renderer, or the HTML view on show while the window
  // is out of sight, is kept (a minute; tests shorten it).
  void setWebViewKeepTime(std::chrono::milliseconds keep);

 Q_SIGNALS:
  // The article was painted (the renderer's painted()).
  void articleShown();
  // The cross-reference under the pointer (empty: none), for the link picker.
  void linkHovered(const QString& word);
  // A click on a cross-reference (`forceMenu`: Alt held or the context menu's entry), for the
  // link picker, which decides whether it is followed.
  void linkActivated(const QString& word, bool forceMenu);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showSelected();
  void showBanner();
  void applyBackground();
  // The settings changed: the background, then the look or the renderer of the article on show.
  void applySettings();
  // The header bar's height at `zoom` (the headword line and its padding).
  int headerHeight(double zoom) const;
  // Places the header bar over the article's top and keeps the space it covers free.
  void placeHeader();
  static ArticleAudioPlayback* soundOf(ArticleView* view);
  static void stopSound(ArticleView* view);
  void placeFindBar();
  ArticleViewSetup viewSetup() const;
  // The placeholder's lines: the library loading, an empty library, a search that found
  // nothing, or no article selected.
  ReaderNotice placeholderNotice() const;
  void replaceView(ArticleViewVariant variant, const ArticleViewSetup& setup);
  // Hands the shown article (`shown_`, `shownCollapsed_`) to the view on show.
  void showInView();
  // The companions of the dictionary of `entry` (none when it is not loaded).
  std::optional<library::DictionaryCompanions> companionsOf(const dict::DictionaryEntry& entry) const;
  // The renderer of `entry` under `setup`, its dictionary's style sheet taken into account.
  ArticleViewVariant variantOf(const dict::DictionaryEntry& entry, const ArticleViewSetup& setup) const;
  // The renderer of a row's article: `entry`'s, or the web view when `entry` is HTML drawn
  // natively and an entry collapsed into its row needs the browser.
  ArticleViewVariant variantOf(const dict::DictionaryEntry& entry,
                               const std::vector<std::shared_ptr<const dict::DictionaryEntry>>& collapsed,
                               const ArticleViewSetup& setup) const;
  // The window went out of sight or came back: the HTML view's release is timed, or cancelled and
  // the article shown again.
  void followWindowSight(bool outOfSight);
  // Releases the HTML view on show (the window still out of sight), keeping where it was scrolled.
  void releaseShownHtml();
  // Shows the article released with the window out of sight again, in a new view.
  void restoreShownHtml();
  ArticleView* newView(ArticleViewVariant variant, const ArticleViewSetup& setup);
  // Starts the web view (hidden) ahead of the first HTML article.
  void warmUpHtmlView();
  // warmUpHtmlView() on the next turn of the event loop (after the window has painted).
  void scheduleWarmUp();
  // Keeps for the next start whether an HTML article is to be expected: on once one is shown,
  // off when the loaded library holds no dictionary that can show one.
  void rememberWebArticles(bool expected);
  // The start's web view once the window is on screen (the settings' hint), at most once.
  void warmUpOnceOnScreen();

  std::shared_ptr<lookup::LookupViewModel> vm_;
  QWidget* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QPushButton* searchOthers_ = nullptr;
  QPushButton* dismiss_ = nullptr;
  QWidget* area_ = nullptr;
  QStackedLayout* stack_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QLabel* placeholderTitle_ = nullptr;
  QLabel* placeholderSubtitle_ = nullptr;
  QLabel* error_ = nullptr;
  QWidget* entryPage_ = nullptr;
  QLabel* header_ = nullptr;
  std::unique_ptr<PaneHeader> headerBar_;
  AudioFailureLabel* audioFailure_ = nullptr;
  QWidget* viewHolder_ = nullptr;
  FocusFrame* articleFrame_ = nullptr;  // holds area_, rings it while the article has the keyboard
  ArticleView* view_ = nullptr;
  // The HTML view while another renderer is on show (or before the first HTML article): one web
  // view is started once and kept.
  WebArticleView* spareHtml_ = nullptr;
  // Releases the web view put aside when it has not been needed again for a while.
  QTimer* releaseSpareHtml_ = nullptr;
  // Whether the window is out of sight; the HTML view on show is released after the keep time.
  WindowSightWatch* windowSight_ = nullptr;
  QTimer* releaseShownHtml_ = nullptr;
  // The article whose HTML view was released while the window is out of sight, and where it was
  // scrolled; shown again when the window comes back.
  struct ReleasedHtml {
    lookup::SharedEntry entry;
    std::vector<std::shared_ptr<const dict::DictionaryEntry>> collapsed;
    QPointF scroll;
  };
  std::optional<ReleasedHtml> releasedHtml_;
  int pendingWarmUps_ = 0;  // warm-ups scheduled and not yet run
  // The settings' hint: start the web view once the window is first on screen (watched on
  // `exposureWindow_`).
  bool warmUpAtExposure_ = false;
  QPointer<QWindow> exposureWindow_;
  std::optional<ArticleViewVariant> viewVariant_;
  find::ArticleFindModel* findModel_ = nullptr;
  const reader::ReaderInterop* interop_ = nullptr;
  lookup::SharedEntry shown_;
  std::vector<std::shared_ptr<const dict::DictionaryEntry>> shownCollapsed_;
  bool shownPainted_ = false;  // the view on show has painted `shown_`
  QWidget* findBar_ = nullptr;
  QWidget* findRoom_ = nullptr;  // as high as the open find bar, above the article
};

}  // namespace tarnwick::ui
