/*
 * Fills the bundled help page of one language, colours it from the palette and serves it to a web
 * view under a private scheme. showLanguage drives this: it prepares the bytes in memory, makes
 * the web objects on first need, then gives one new address to both Handler, which serves it, and
 * Page, which admits it, before loading. The last bytes are kept to tell whether a load is needed.
 * registerHelpScheme has to run earlier, because Qt WebEngine takes custom schemes only before it
 * is in use.
 */
#include "ui/help/help_window.h"

#include <QBuffer>
#include <QLayout>
#include <QEvent>
#include <QFile>
#include <QStackedLayout>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include "shell/help_page_colors.h"
#include "shell/host_branding.h"
#include "ui/article/article_background.h"
#include "ui/focus_ring.h"
#include "ui/web_lockdown.h"

namespace tarnwick::ui {

namespace {

constexpr char kScheme[] = "tarnwick-help";

// QColor gives "#rrggbb" and mid(1) drops the hash, so "#1e90ff" becomes "1e90ff".
std::string hexOf(const QColor& color) { return color.name(QColor::HexRgb).mid(1).toStdString(); }

shell::HelpPageColors pageColors(const QPalette& palette) {
  return {isDarkPalette(palette), hexOf(palette.color(QPalette::Base)), hexOf(palette.color(QPalette::Text)),
          hexOf(palette.color(QPalette::Link))};
}

}  // namespace

void registerHelpScheme() {
  static bool registered = false;
  if (std::exchange(registered, true)) return;
  QWebEngineUrlScheme scheme(kScheme);
  // Path syntax has no host part: after the scheme comes only a path such as /1/index.html.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
}

std::optional<QString> helpPagePath(const std::string& code) {
  // English has no code in its file name; "de" gives :/help/index.de.html.
  const QString path = code == "en" ? QStringLiteral(":/help/index.html")
                                    : QStringLiteral(":/help/index.%1.html").arg(QString::fromStdString(code));
  if (!QFile::exists(path)) return std::nullopt;
  return path;
}

// Allows the page's own load and jumps inside it, in the main frame; nothing else, no windows.
class HelpWindow::Page final : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
  QUrl current;
  int refused = 0;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    // The fragment is cut off before comparing, so a jump to a heading of the page passes while
    // another path or a subframe is counted and refused.
    if (isMainFrame && url.adjusted(QUrl::RemoveFragment) == current) return true;
    ++refused;
    return false;
  }
  QWebEnginePage* createWindow(WebWindowType) override {
    ++refused;
    return nullptr;
  }
};

// Answers the current page's address with its bytes; anything else is "not found".
class HelpWindow::Handler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  QUrl url;
  QByteArray page;

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (job->requestUrl().adjusted(QUrl::RemoveFragment) != url) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    // The job is the buffer's parent, so the buffer lives as long as the reply reads from it and
    // goes with the job. setData comes before open because QBuffer ignores it once open.
    auto* buffer = new QBuffer(job);
    buffer->setData(page);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
  }
};

HelpWindow::HelpWindow(QWidget* parent) : HelpView(parent) {}

// Both pointers are still null if no page was ever shown, and delete accepts that. The view goes
// first, as it displays the page.
HelpWindow::~HelpWindow() {
  // The page goes before its profile.
  delete web_;
  delete webPage_;
}

// Both counts run over the window's whole life, not per page, and read 0 until the web objects
// exist.
int HelpWindow::refusedNavigations() const { return webPage_ ? webPage_->refused : 0; }
int HelpWindow::refusedRequests() const { return interceptor_ ? interceptor_->refusedCount() : 0; }

void HelpWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Another theme: the page again, in its colours.
  if (event->type() == QEvent::PaletteChange && language_) showLanguage(*language_);
}

void HelpWindow::showLanguage(const std::string& code) {
  language_ = code;
  setWindowTitle(QString::fromStdString(shell::HostBranding::helpTitle()));
  std::optional<QByteArray> filled;
  if (const auto path = helpPagePath(code)) {
    QFile file(*path);
    if (file.open(QIODevice::ReadOnly)) {
      const QByteArray bytes = file.readAll();
      const std::string html = shell::HostBranding::helpHTML(std::string_view(bytes.constData(), bytes.size()),
                                                             shell::HostBranding::displayName(),
                                                             shell::HostLanguageAvailability::current());
      // Colours go in after the placeholders are filled, so a theme change alters the bytes and
      // gets past the equality test below.
      filled = QByteArray::fromStdString(shell::withHelpPageColors(html, pageColors(palette())));
    }
  }
  if (!filled) {
    // Forgetting the old bytes makes the next available page load afresh, even if it is the one
    // shown before.
    page_.clear();
    showUnavailable(code);
    return;
  }
  // Made once and reused for later languages. The interceptor and handler are installed on the
  // profile before a page uses it, so the first request already meets both.
  if (!web_) {
    QWebEngineProfile* profile = makeOffTheRecordProfile(this);
    interceptor_ = new SchemeRequestInterceptor({QString::fromLatin1(kScheme)}, "help-requests", profile);
    profile->setUrlRequestInterceptor(interceptor_);
    handler_ = new Handler(profile);
    profile->installUrlSchemeHandler(kScheme, handler_);
    webPage_ = new Page(profile, this);
    lockDownWebSettings(webPage_->settings());
    auto* frame = new FocusFrame(this);
    web_ = new QWebEngineView(frame);
    web_->setPage(webPage_);
    frame->layout()->addWidget(web_);
    pages()->addWidget(frame);
    connect(web_, &QWebEngineView::loadFinished, this, &HelpWindow::pageLoaded);
  }
  // The stack holds the focus frame, not the view inside it.
  pages()->setCurrentWidget(web_->parentWidget());
  webPage_->setBackgroundColor(palette().color(QPalette::Base));  // no white flash before a dark page
  if (*filled == page_) return;  // the same page: no reload, the scroll position stays
  page_ = *filled;
  // A new address per page, so a change of language is a new load.
  const QUrl url(QStringLiteral("%1:/%2/index.html").arg(QString::fromLatin1(kScheme)).arg(++generation_));
  // Handler and page must both know the new address before load; with the old one, the navigation
  // would be refused.
  handler_->url = url;
  handler_->page = page_;
  webPage_->current = url;
  webPage_->load(url);
}

}  // namespace tarnwick::ui
