// HtmlArticleView: an HTML entry in a locked-down web view.
//
// The web view is made on the first HTML article shown (a DSL or text article never starts the
// web engine), in an off-the-record profile of its own. Every measure holds at once: a request
// interceptor refusing every scheme but ours and data:, the page's JavaScript off (our scripts
// run in the application world), navigation refused except the view's own page load, no new
// windows, the content-security policy first in the page, and the settings that reach the
// network or the disk off. Pages are served by the view's scheme handler at a URL naming the
// load, never through setHtml. An article over 1 MiB of HTML is shown as plain text with a notice.
// The entries collapsed into the entry's result row follow it in the same page, a rule between
// two entries.
//
// Around the page: its context menu holds Copy, Select All and, with non-blank text selected, the
// host's actions for it (setInterop); Ctrl+wheel and touchpad pinches over the page are taken
// from the web engine before it zooms by itself and asked of the pane as zoomRequested (the
// page's zoom is only ever the one setZoom gives); and while an element of the page that takes
// typing has the focus, the view's property kEditableFocusProperty reads true, so typing stays in
// the page (the engine's input-method state tells it; no page script is involved).
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "article/html_document.h"
#include "dict/dictionary_entry.h"
#include "find/article_find_model.h"
#include "runtime/observable.h"
#include "dict/resource_provider.h"
#include "ui/article/web_article_view.h"

class QLabel;
class QPlainTextEdit;
class QStackedLayout;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace tarnwick::reader {
class ReaderInterop;
}

namespace tarnwick::ui {

class ArticleZoomGestures;

class ArticleRequestInterceptor;
class ArticleSchemeHandler;
class ArticleWebPage;
class HtmlArticleBridge;

class HtmlArticleView final : public WebArticleView {
  Q_OBJECT
  // Read by type-to-search (kEditableFocusProperty) at every key press.
  Q_PROPERTY(bool hasEditableFocus READ hasEditableFocus)

 public:
  // Articles with more HTML than this are shown as plain text.
  static constexpr std::size_t kLargestPage = 1u << 20;

  explicit HtmlArticleView(QWidget* parent = nullptr);
  ~HtmlArticleView() override;

  void showArticle(const ArticleInput& input) override;
  void setZoom(double factor) override;
  void setAppearance(const HtmlArticleAppearance& appearance) override;
  const HtmlArticleAppearance& appearance() const { return appearance_; }
  void setInterop(const reader::ReaderInterop* interop) override { interop_ = interop; }
  const reader::ReaderInterop* interop() const { return interop_; }
  void setPinchZoom(bool on) override;
  void warmUp() override;
  QPointF scrollPosition() const override;
  void restoreScrollPosition(QPointF position) override { scrollRestore_ = position; }
  bool pageLoaded() const override { return page_ != nullptr && didFinishLoad_; }

  // Find in the page. With a find model attached, the view follows its request and current
  // match and reports its counts to it (the model keeps the rescan pause); without one, these
  // two drive it directly (a new query is searched 120 ms after the last change). A new page is
  // searched at once. The page's texts are searched with the find model's one rule; the page only
  // wraps the ranges. findCountChanged reports every count.
  void attachFindModel(find::ArticleFindModel* model) override;
  void setFindQuery(const QString& query, bool caseSensitive, bool tokenized);
  void jumpToMatch(int ordinal);

  // What tests and the pane read.
  QWebEngineView* webView() const { return web_; }        // null until the first HTML article
  ArticleWebPage* page() const { return page_; }
  ArticleRequestInterceptor* interceptor() const { return interceptor_; }
  ArticleSchemeHandler* schemeHandler() const { return handler_; }
  bool showsPlainText() const { return showsPlainText_; }
  // Whether the keyboard focus is in an element of the page that takes typing (a text or password
  // field, a text area, an editable element), as the engine tells its input method now: the
  // property kEditableFocusProperty.
  bool hasEditableFocus() const;
  QString selectedText() const;  // read at the moment of asking, never a stale copy
  std::uint64_t currentLoad() const { return load_; }

 Q_SIGNALS:
  void findCountChanged(int count);

 private:
  friend class HtmlArticleBridge;
  friend class ArticleWebPage;

  void ensureWebView();
  void ensurePage();
  void startLoad(const article::ArticleDocument& document,
                 std::shared_ptr<const dict::DictionaryResourceProvider> provider, bool zim);
  void reload();
  // Puts the one-load script that scrolls the next page to `position` in place (none: removed).
  void setScrollRestoreScript(std::optional<QPointF> position);
  // The page's HTML: the entry's, followed by the entries collapsed into its row.
  std::string pageHtml() const;
  void showPlainText(const dict::DictionaryEntry& entry);
  void loadFinished(std::uint64_t load);
  void handleLink(const QString& href, bool alt);
  void runSearch();
  // `keepScroll`: the current match is not scrolled into view (a page opened where it was left).
  void finishSearch(std::uint64_t generation, std::uint64_t load, const QString& matchesJson, int count,
                    bool keepScroll);
  void bridgeLinkClicked(const QString& token, const QString& href, bool alt);
  void bridgeHeaderScrolled(const QString& token, double progress);
  void showContextMenu(const QPoint& at);
  // Takes the zoom gestures of `child`, a widget of the web view (the engine's drawing surface,
  // where wheel and gesture events arrive), before the engine sees them.
  void watchZoomGestures(QObject* child);
  void requestZoom(double factor);
  bool eventFilter(QObject* watched, QEvent* event) override;

  QStackedLayout* stack_ = nullptr;
  QWidget* textPane_ = nullptr;
  QLabel* notice_ = nullptr;
  QPlainTextEdit* text_ = nullptr;

  QWebEngineProfile* profile_ = nullptr;
  ArticleRequestInterceptor* interceptor_ = nullptr;
  ArticleSchemeHandler* handler_ = nullptr;
  ArticleWebPage* page_ = nullptr;
  QWebEngineView* web_ = nullptr;
  QWebChannel* channel_ = nullptr;
  HtmlArticleBridge* bridge_ = nullptr;

  ArticleInput input_;
  HtmlArticleAppearance appearance_;
  const reader::ReaderInterop* interop_ = nullptr;
  double zoom_ = 1.0;
  bool pinchZoom_ = true;
  QList<QPointer<ArticleZoomGestures>> gestures_;
  bool showsPlainText_ = false;

  std::string loadedKey_;  // document text + dictionary + format of the page loaded last
  std::uint64_t load_ = 0;  // every page loaded
  std::uint64_t site_ = 0;  // every dictionary shown: the number in its pages' URLs
  std::string siteKey_;
  QString token_;
  QString pageURL_;
  bool didFinishLoad_ = false;
  std::optional<QPointF> scrollRestore_;  // for the next page loaded
  std::uint64_t findKeepsScrollOfLoad_ = 0;  // the page opened where it was left, until its first find
  // From the first article asked of this view to its page painted (logged once: a new view's cost).
  QElapsedTimer firstArticle_;
  bool firstArticleLogged_ = false;
  std::shared_ptr<const dict::DictionaryResourceProvider> provider_;
  dict::DictionaryFormat format_ = dict::DictionaryFormat::mdict;

  find::ArticleFindModel* findModel_ = nullptr;
  std::uint64_t findModelGeneration_ = 0;
  runtime::Subscription findRequestSubscription_;
  runtime::Subscription findOrdinalSubscription_;
  QString findQuery_;
  bool findCaseSensitive_ = false;
  bool findTokenized_ = false;
  int findOrdinal_ = 0;
  std::uint64_t findGeneration_ = 0;
  QTimer findDebounce_;
};

}  // namespace tarnwick::ui
