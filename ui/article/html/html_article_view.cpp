#include "ui/article/html/html_article_view.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "article/collapsed_html.h"
#include "article/html_document.h"
#include "article/html_link.h"
#include "article/resource_url.h"
#include "find/article_text_search.h"
#include "l10n/reader_l10n.h"
#include "runtime/log.h"
#include "runtime/task_pool.h"
#include "ui/article/article_selection_menu.h"
#include "ui/article/article_zoom_gestures.h"
#include "ui/article/html/article_page_scripts.h"
#include "ui/article/html/article_request_interceptor.h"
#include "ui/web_lockdown.h"
#include "ui/article/html/article_scheme_handler.h"
#include "ui/article/html/article_web_page.h"

namespace tarnwick::ui {

namespace {

const runtime::Logger& log() {
  static const runtime::Logger logger("org.tarnwick.ui", "article-web");
  return logger;
}

// The one-load script that opens a page shown again where it was left.
const QString kScrollRestoreScript = QStringLiteral("tarnwick-scroll-restore");

constexpr auto kTooLargeNotice = "This article is too large to show as a page; it is shown as plain text.";

QColor pageBackground(const HtmlArticleAppearance& appearance) {
  const auto hex = article::colourHex(appearance.dark ? appearance.backgroundDarkHex : appearance.backgroundHex);
  const std::string_view fallback = appearance.dark ? article::kDefaultDarkBackground : article::kDefaultLightBackground;
  return QColor(QStringLiteral("#") + QString::fromStdString(hex ? *hex : std::string(fallback)));
}

}  // namespace

// What the page scripts call through the web channel. Every call is checked against the token
// of the page loaded last; calls of an earlier page are dropped.
class HtmlArticleBridge : public QObject {
  Q_OBJECT

 public:
  explicit HtmlArticleBridge(HtmlArticleView* view) : QObject(view), view_(view) {}

 public Q_SLOTS:
  void linkClicked(const QString& token, const QString& href, bool alt) { view_->bridgeLinkClicked(token, href, alt); }
  void headerScrolled(const QString& token, double progress) { view_->bridgeHeaderScrolled(token, progress); }

 private:
  HtmlArticleView* view_;
};


HtmlArticleView::HtmlArticleView(QWidget* parent) : WebArticleView(parent) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  textPane_ = new QWidget(this);
  auto* textLayout = new QVBoxLayout(textPane_);
  textLayout->setContentsMargins(0, 0, 0, 0);
  notice_ = new QLabel(textPane_);
  notice_->setWordWrap(true);
  notice_->setContentsMargins(12, 8, 12, 8);
  text_ = new QPlainTextEdit(textPane_);
  text_->setReadOnly(true);
  text_->setFrameShape(QFrame::NoFrame);
  textLayout->addWidget(notice_);
  textLayout->addWidget(text_, 1);
  stack_->addWidget(textPane_);

  findDebounce_.setSingleShot(true);
  findDebounce_.setInterval(120);
  connect(&findDebounce_, &QTimer::timeout, this, &HtmlArticleView::runSearch);
}

HtmlArticleView::~HtmlArticleView() {
  // The page must go before its profile.
  delete web_;
  delete page_;
  delete profile_;
}

void HtmlArticleView::ensureWebView() {
  ensurePage();
  if (web_ != nullptr) return;
  web_ = new QWebEngineView(this);
  // The engine draws into a child widget of its own, made now or later (and again after its page
  // process went away): wheel and gesture events arrive there.
  web_->installEventFilter(this);
  web_->setPage(page_);
  for (QObject* child : web_->children()) watchZoomGestures(child);
  web_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(web_, &QWidget::customContextMenuRequested, this, &HtmlArticleView::showContextMenu);
  stack_->addWidget(web_);
}

void HtmlArticleView::showContextMenu(const QPoint& at) {
  QMenu menu(web_);
  menu.addAction(page_->action(QWebEnginePage::Copy));
  menu.addAction(page_->action(QWebEnginePage::SelectAll));
  // The selection is read from the page now; only the actions' handlers ever see its text.
  const QString selected = selectedText();
  if (!selected.trimmed().isEmpty()) appendSelectionActions(menu, interop_, selected);
  menu.exec(web_->mapToGlobal(at));
}

bool HtmlArticleView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == web_ && event->type() == QEvent::ChildPolished) {
    watchZoomGestures(static_cast<QChildEvent*>(event)->child());
  }
  return ArticleView::eventFilter(watched, event);
}

void HtmlArticleView::watchZoomGestures(QObject* child) {
  auto* widget = qobject_cast<QWidget*>(child);
  if (widget == nullptr || widget->property("tarnwickZoomGestures").toBool()) return;
  widget->setProperty("tarnwickZoomGestures", true);
  auto* gestures = new ArticleZoomGestures(
      widget, [this] { return zoom_; }, [this](double factor) { requestZoom(factor); });
  gestures->setPinchEnabled(pinchZoom_);
  gestures_.removeAll(nullptr);
  gestures_.append(gestures);
}

void HtmlArticleView::setPinchZoom(bool on) {
  pinchZoom_ = on;
  for (const auto& gestures : gestures_) {
    if (gestures) gestures->setPinchEnabled(on);
  }
}

void HtmlArticleView::requestZoom(double factor) {
  // Shown at once, so quick notches step from each other; the pane stores the setting and gives
  // the same factor back.
  setZoom(factor);
  Q_EMIT zoomRequested(factor);
}

void HtmlArticleView::ensurePage() {
  if (page_ != nullptr) return;
  profile_ = makeOffTheRecordProfile(this);
  interceptor_ = new ArticleRequestInterceptor(profile_);
  profile_->setUrlRequestInterceptor(interceptor_);
  handler_ = new ArticleSchemeHandler(profile_);
  for (std::string_view scheme : article::kArticleSchemes) {
    profile_->installUrlSchemeHandler(QByteArray(scheme.data(), static_cast<qsizetype>(scheme.size())), handler_);
  }

  page_ = new ArticleWebPage(profile_, this);
  lockDownWebSettings(page_->settings());

  // Our scripts, in the application world and the main frame only.
  QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  QString channelSource;
  if (channelScript.open(QIODevice::ReadOnly)) channelSource = QString::fromUtf8(channelScript.readAll());
  const auto addScript = [this](const QString& name, const QString& source, QWebEngineScript::InjectionPoint at) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(at);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    page_->scripts().insert(script);
  };
  addScript(QStringLiteral("tarnwick-channel"), channelSource, QWebEngineScript::DocumentCreation);
  addScript(QStringLiteral("tarnwick-links"), page_scripts::linkAndScrollScript(), QWebEngineScript::DocumentReady);
  addScript(QStringLiteral("tarnwick-dark-contrast"), page_scripts::darkContrastScript(), QWebEngineScript::DocumentReady);

  bridge_ = new HtmlArticleBridge(this);
  channel_ = new QWebChannel(this);
  channel_->registerObject(QString::fromLatin1(page_scripts::kBridgeName), bridge_);
  page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);

  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    if (info.url() != QUrl(pageURL_)) return;  // an earlier page, or a refused navigation
    loadFinished(load_);
  });
  connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
    const QByteArray text = url.toUtf8();
    const article::ArticleLink link = article::classifyArticleLink(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())), pageURL_.toStdString(), format_);
    Q_EMIT crossReferenceHovered(link.kind == article::ArticleLink::Kind::crossReference
                                     ? QString::fromStdString(link.text)
                                     : QString());
  });
  page_->setZoomFactor(zoom_);
  log().info("article web view started");
}

void HtmlArticleView::showArticle(const ArticleInput& input) {
  input_ = input;
  if (!input.entry) return;
  if (!firstArticle_.isValid()) firstArticle_.start();
  const dict::DictionaryEntry& entry = *input.entry;
  if (entry.markup.kind() != dict::EntryMarkup::Kind::html || pageHtml().size() > kLargestPage) {
    showPlainText(entry);
    return;
  }
  ensureWebView();
  showsPlainText_ = false;
  stack_->setCurrentWidget(web_);
  reload();
}

void HtmlArticleView::showPlainText(const dict::DictionaryEntry& entry) {
  showsPlainText_ = true;
  scrollRestore_.reset();
  loadedKey_.clear();
  const bool large = entry.markup.kind() == dict::EntryMarkup::Kind::html;
  notice_->setVisible(large);
  if (large) notice_->setText(QString::fromStdString(l10n::ReaderLocalizer::current()(kTooLargeNotice)));
  QString text = QString::fromStdString(entry.markup.plainText());
  for (const auto& more : input_.collapsed) {
    if (more) text += QStringLiteral("\n\n") + QString::fromStdString(more->markup.plainText());
  }
  text_->setPlainText(text);
  stack_->setCurrentWidget(textPane_);
  QTimer::singleShot(0, this, [this] { Q_EMIT painted(); });
}

void HtmlArticleView::setAppearance(const HtmlArticleAppearance& appearance) {
  if (appearance == appearance_) return;
  appearance_ = appearance;
  if (web_ != nullptr && !showsPlainText_ && input_.entry) reload();
}

void HtmlArticleView::setZoom(double factor) {
  zoom_ = factor;
  if (page_ != nullptr) page_->setZoomFactor(factor);
}

void HtmlArticleView::reload() {
  const dict::DictionaryEntry& entry = *input_.entry;
  article::HtmlDocumentInput in;
  in.html = pageHtml();
  if (input_.companions) in.cssContent = input_.companions->css;
  in.darkOverrideCSS = input_.darkColorOverrideCSS;
  in.format = entry.sourceFormat;
  in.headerInset = appearance_.headerInset;
  in.dark = appearance_.dark;
  in.backgroundHex = appearance_.backgroundHex;
  in.backgroundDarkHex = appearance_.backgroundDarkHex;
  in.linenBackground = appearance_.linenBackground;
  in.linenTileURL = appearance_.linenTileURL;
  in.underlineLinksOnHover = appearance_.underlineLinksOnHover;
  in.fontFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString();
  const article::ArticleDocument document = article::articleDocument(in);

  std::shared_ptr<const dict::DictionaryResourceProvider> provider =
      input_.companions ? input_.companions->resourceProvider : nullptr;
  // The page is reused only for the same document of the same dictionary, format and resources.
  const std::string key = fmt::format("{}\x1f{}\x1f{}\x1f{}", document.text,
                                      entry.sourceID ? entry.sourceID->toString() : std::string(),
                                      static_cast<int>(entry.sourceFormat), static_cast<const void*>(provider.get()));
  format_ = entry.sourceFormat;
  if (key == loadedKey_) {
    if (didFinishLoad_) Q_EMIT painted();
    return;
  }
  loadedKey_ = key;
  // Every dictionary shown gets a number in its pages' base URL; requests naming an earlier
  // number are answered "not found". Pages of one dictionary share the number (their pictures
  // are the same files); all pages share one origin, so no load changes the page's process.
  const std::string siteKey = fmt::format("{}\x1f{}\x1f{}", entry.sourceID ? entry.sourceID->toString() : std::string(),
                                          static_cast<int>(entry.sourceFormat), static_cast<const void*>(provider.get()));
  if (siteKey != siteKey_ || site_ == 0) {
    siteKey_ = siteKey;
    ++site_;
  }
  startLoad(document, std::move(provider), entry.sourceFormat == dict::DictionaryFormat::zim);
}

std::string HtmlArticleView::pageHtml() const {
  const dict::DictionaryEntry& entry = *input_.entry;
  if (input_.collapsed.empty()) return std::get<dict::EntryMarkup::Html>(entry.markup.body()).html;
  std::vector<const dict::DictionaryEntry*> entries{&entry};
  for (const auto& more : input_.collapsed) entries.push_back(more.get());
  return article::collapsedEntriesHtml(entries);
}

void HtmlArticleView::warmUp() {
  if (page_ != nullptr) return;
  // An empty page of our own starts the page's renderer process now, so the first article does
  // not wait for it. Its finish is nobody's article: a real load supersedes it. The view widget
  // is made now too (it stays hidden with this view): made with the first article, it cost that
  // article about 0.2 s more at a start.
  ensureWebView();
  article::HtmlDocumentInput in;
  in.dark = appearance_.dark;
  in.backgroundHex = appearance_.backgroundHex;
  in.backgroundDarkHex = appearance_.backgroundDarkHex;
  ++site_;
  siteKey_.clear();
  startLoad(article::articleDocument(in), nullptr, false);
}

void HtmlArticleView::startLoad(const article::ArticleDocument& document,
                                std::shared_ptr<const dict::DictionaryResourceProvider> provider, bool zim) {
  provider_ = std::move(provider);
  ++load_;
  token_ = QString::fromStdString(article::newHeaderToken());
  didFinishLoad_ = false;
  pageURL_ = QString::fromStdString(article::articleBaseURL(site_, zim)) + QStringLiteral("?%1").arg(load_);
  findKeepsScrollOfLoad_ = scrollRestore_ ? load_ : 0;
  setScrollRestoreScript(std::exchange(scrollRestore_, std::nullopt));
  handler_->beginLoad(site_, QByteArray::fromStdString(article::articlePageText(document, token_.toStdString())), provider_);
  // A ZIM page keeps its own light colours in dark mode; behind it the view stays white.
  page_->setBackgroundColor(zim ? QColor(Qt::white) : pageBackground(appearance_));
  page_->expectLoad(QUrl(pageURL_));
  page_->load(QUrl(pageURL_));
}

void HtmlArticleView::setScrollRestoreScript(std::optional<QPointF> position) {
  QWebEngineScriptCollection& scripts = page_->scripts();
  for (const QWebEngineScript& script : scripts.find(kScrollRestoreScript)) scripts.remove(script);
  if (!position) return;
  QWebEngineScript script;
  script.setName(kScrollRestoreScript);
  script.setSourceCode(page_scripts::scrollRestoreScript(position->x(), position->y()));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  scripts.insert(script);
}

QPointF HtmlArticleView::scrollPosition() const {
  if (page_ == nullptr) return {};
  // The engine tells the position in zoomed pixels; the page scrolls in CSS pixels.
  const double zoom = page_->zoomFactor();
  return zoom > 0 ? page_->scrollPosition() / zoom : page_->scrollPosition();
}

void HtmlArticleView::loadFinished(std::uint64_t load) {
  if (load != load_ || didFinishLoad_) return;
  didFinishLoad_ = true;
  if (findKeepsScrollOfLoad_ == load) {
    // The page opened where it was left: its size and zoom are the view's by now.
    page_->runJavaScript(QStringLiteral("window.%1 && window.%1();").arg(QLatin1String(page_scripts::kScrollRestoredFunction)),
                         QWebEngineScript::ApplicationWorld);
  }
  setScrollRestoreScript(std::nullopt);  // that page only
  if (firstArticle_.isValid() && !std::exchange(firstArticleLogged_, true)) {
    log().info("article web view: first article painted {} ms after it was asked", firstArticle_.elapsed());
  }
  Q_EMIT painted();
  runSearch();
}

QString HtmlArticleView::selectedText() const { return page_ != nullptr ? page_->selectedText() : QString(); }

void HtmlArticleView::handleLink(const QString& href, bool alt) {
  const QByteArray text = href.toUtf8();
  const article::ArticleLink link = article::classifyArticleLink(
      std::string_view(text.constData(), static_cast<std::size_t>(text.size())), pageURL_.toStdString(), format_);
  switch (link.kind) {
    case article::ArticleLink::Kind::crossReference:
      Q_EMIT crossReferenceActivated(QString::fromStdString(link.text), alt);
      break;
    case article::ArticleLink::Kind::fragment:
      page_->runJavaScript(page_scripts::fragmentScrollScript(QString::fromStdString(link.text)),
                           QWebEngineScript::ApplicationWorld);
      break;
    case article::ArticleLink::Kind::sound: {
      const QString path = QString::fromStdString(link.text);
      if (!provider_) {
        Q_EMIT soundActivated({}, path);
        break;
      }
      QPointer<HtmlArticleView> self(this);
      runtime::TaskPool::shared().submit(
          runtime::TaskPriority::userInitiated, [self, provider = provider_, path, name = link.text](std::stop_token) {
            auto resource = provider->resourceForPath(name);
            QByteArray data;
            if (resource && resource->data.size() <= ArticleSchemeHandler::kResourceCap) {
              data = QByteArray(reinterpret_cast<const char*>(resource->data.data()),
                                static_cast<qsizetype>(resource->data.size()));
            }
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) return;
            QMetaObject::invokeMethod(
                application,
                [self, data, path] {
                  if (self) Q_EMIT self->soundActivated(data, path);
                },
                Qt::QueuedConnection);
          });
      break;
    }
    case article::ArticleLink::Kind::none:
      break;
  }
}

void HtmlArticleView::bridgeLinkClicked(const QString& token, const QString& href, bool alt) {
  if (token != token_ || token.isEmpty()) return;
  handleLink(href, alt);
}

void HtmlArticleView::bridgeHeaderScrolled(const QString& token, double progress) {
  if (token != token_ || token.isEmpty() || !std::isfinite(progress)) return;
  Q_EMIT headerScrollChanged(std::clamp(progress, 0.0, 1.0));
}

bool HtmlArticleView::hasEditableFocus() const {
  if (showsPlainText_ || web_ == nullptr) return false;
  // The engine tells the input method of its drawing surface what the element with the page's
  // focus takes: text (ImEnabled: a text field, a text area, an editable element) or hidden text
  // (a password field, closed to input methods, whose keys must stay all the same). Asked at the
  // key press itself, with no script in the page and no report that could come late.
  QWidget* surface = web_->focusProxy();
  if (surface == nullptr || !surface->hasFocus()) return false;
  if (surface->inputMethodQuery(Qt::ImEnabled).toBool()) return true;
  const auto hints = static_cast<Qt::InputMethodHints>(surface->inputMethodQuery(Qt::ImHints).toInt());
  return hints.testFlag(Qt::ImhHiddenText);
}

void HtmlArticleView::attachFindModel(find::ArticleFindModel* model) {
  findRequestSubscription_.cancel();
  findOrdinalSubscription_.cancel();
  findModel_ = model;
  if (model == nullptr) return;
  findRequestSubscription_ = model->request.subscribe([this](const find::FindRequest& request) {
    QMetaObject::invokeMethod(this, [this, request] {
      findQuery_ = QString::fromStdString(request.query);
      findCaseSensitive_ = request.caseSensitive;
      findTokenized_ = request.tokenized;
      findModelGeneration_ = request.generation;
      runSearch();
    }, Qt::AutoConnection);
  });
  findOrdinalSubscription_ = model->currentOrdinal.subscribe([this](const std::int64_t& ordinal) {
    QMetaObject::invokeMethod(this, [this, ordinal] { jumpToMatch(static_cast<int>(ordinal)); }, Qt::AutoConnection);
  });
}

void HtmlArticleView::setFindQuery(const QString& query, bool caseSensitive, bool tokenized) {
  if (query == findQuery_ && caseSensitive == findCaseSensitive_ && tokenized == findTokenized_) return;
  findQuery_ = query;
  findCaseSensitive_ = caseSensitive;
  findTokenized_ = tokenized;
  ++findGeneration_;
  if (query.isEmpty()) {
    runSearch();  // clears at once
    return;
  }
  findDebounce_.start();
}

void HtmlArticleView::runSearch() {
  findDebounce_.stop();
  const std::uint64_t generation = ++findGeneration_;
  findOrdinal_ = 0;
  if (page_ == nullptr || showsPlainText_ || !didFinishLoad_) return;  // a new page searches once loaded
  // A page opened where it was left keeps its place until its first search is shown.
  const bool keepScroll = findKeepsScrollOfLoad_ == load_;
  if (findQuery_.isEmpty()) {
    findKeepsScrollOfLoad_ = 0;
    page_->runJavaScript(page_scripts::findScript() + QStringLiteral(".clear();"), QWebEngineScript::ApplicationWorld);
    Q_EMIT findCountChanged(0);
    return;
  }
  const std::uint64_t load = load_;
  QPointer<HtmlArticleView> self(this);
  page_->runJavaScript(
      page_scripts::findScript() + QStringLiteral(".texts();"), QWebEngineScript::ApplicationWorld,
      [self, generation, load, keepScroll](const QVariant& result) {
        if (!self || self->findGeneration_ != generation || self->load_ != load) return;
        std::vector<std::u16string> texts;
        for (const QVariant& item : result.toList()) {
          const QString text = item.toString();
          texts.emplace_back(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
        }
        const std::u16string query(reinterpret_cast<const char16_t*>(self->findQuery_.utf16()),
                                   static_cast<std::size_t>(self->findQuery_.size()));
        const bool caseSensitive = self->findCaseSensitive_;
        const bool tokenized = self->findTokenized_;
        // The search itself runs on the pool; the page only wraps what it finds.
        runtime::TaskPool::shared().submit(
            runtime::TaskPriority::userInitiated,
            [self, generation, load, keepScroll, texts = std::move(texts), query, caseSensitive,
             tokenized](std::stop_token stop) {
              QString json = QStringLiteral("[");
              int count = 0;
              for (std::size_t node = 0; node < texts.size() && !stop.stop_requested(); ++node) {
                for (const find::TextRange& range :
                     find::ArticleTextSearch::matchRangesUtf16(texts[node], query, caseSensitive, tokenized, stop)) {
                  if (count++ > 0) json += QLatin1Char(',');
                  json += QStringLiteral("[%1,%2,%3]").arg(node).arg(range.begin).arg(range.end);
                }
              }
              json += QLatin1Char(']');
              QCoreApplication* application = QCoreApplication::instance();
              if (application == nullptr) return;
              QMetaObject::invokeMethod(
                  application,
                  [self, generation, load, keepScroll, json, count] {
                    if (self) self->finishSearch(generation, load, json, count, keepScroll);
                  },
                  Qt::QueuedConnection);
            });
      });
}

void HtmlArticleView::finishSearch(std::uint64_t generation, std::uint64_t load, const QString& matchesJson, int count,
                                   bool keepScroll) {
  if (findGeneration_ != generation || load_ != load || page_ == nullptr) return;
  // The model's current match is made current at once (a page shown again keeps it, and the page
  // scrolls only if that match is out of view).
  const auto current = findModel_ != nullptr ? findModel_->currentOrdinal.get() : std::int64_t{1};
  const int ordinal = count > 0 ? static_cast<int>(std::clamp<std::int64_t>(current, 1, count)) : 0;
  const std::uint64_t modelGeneration = findModelGeneration_;
  QPointer<HtmlArticleView> self(this);
  page_->runJavaScript(
      page_scripts::findScript() +
          QStringLiteral(".wrap(%1, %2, %3);").arg(matchesJson).arg(ordinal).arg(keepScroll ? "true" : "false"),
      QWebEngineScript::ApplicationWorld, [self, generation, load, modelGeneration, ordinal, keepScroll](const QVariant& result) {
        // A result of an earlier search or an earlier page is dropped.
        if (!self || self->findGeneration_ != generation || self->load_ != load) return;
        bool ok = false;
        const int wrapped = result.toInt(&ok);
        const int shown = ok ? wrapped : 0;  // a failed evaluation counts as no matches
        self->findOrdinal_ = shown > 0 ? std::clamp(ordinal, 1, shown) : 0;
        if (keepScroll) self->findKeepsScrollOfLoad_ = 0;
        if (self->findModel_ != nullptr) {
          self->findModel_->report(shown, modelGeneration);
          const auto wanted = static_cast<int>(self->findModel_->currentOrdinal.get());
          if (wanted > 1) self->jumpToMatch(wanted);
        }
        Q_EMIT self->findCountChanged(shown);
      });
}

void HtmlArticleView::jumpToMatch(int ordinal) {
  if (page_ == nullptr || !didFinishLoad_ || ordinal <= 0 || ordinal == findOrdinal_) return;
  findOrdinal_ = ordinal;
  page_->runJavaScript(page_scripts::findScript() + QStringLiteral(".jump(%1);").arg(ordinal),
                       QWebEngineScript::ApplicationWorld);
}

}  // namespace tarnwick::ui

#include "html_article_view.moc"
