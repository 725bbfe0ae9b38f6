#include "ui/article/html/article_web_page.h"

#include "runtime/log.h"
#include "ui/article/html/html_article_view.h"

namespace tarnwick::ui {
namespace {

const runtime::Logger& log() {
  static const runtime::Logger logger("org.tarnwick.ui", "article-web");
  return logger;
}

}  // namespace

ArticleWebPage::ArticleWebPage(QWebEngineProfile* profile, HtmlArticleView* view)
    : QWebEnginePage(profile, view), view_(view) {}

bool ArticleWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (isMainFrame && type != NavigationTypeLinkClicked && !expected_.isEmpty() && url == expected_) {
    expected_.clear();
    return true;
  }
  // A link click that our click script did not catch (keyboard activation and the like) still
  // goes to the link rule; nothing navigates.
  if (isMainFrame && type == NavigationTypeLinkClicked) view_->handleLink(url.toString(QUrl::FullyEncoded), false);
  ++refusedNavigations_;
  log().info("refused a navigation: {} (type {}, main frame {})", url.toString(QUrl::FullyEncoded).left(512).toStdString(),
             static_cast<int>(type), isMainFrame);
  return false;
}

QWebEnginePage* ArticleWebPage::createWindow(WebWindowType) { return nullptr; }

}  // namespace tarnwick::ui
