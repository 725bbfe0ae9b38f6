// The page of an article web view: refuses every navigation but the view's own page load and
// every new window.
#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace tarnwick::ui {

class HtmlArticleView;

class ArticleWebPage : public QWebEnginePage {
  Q_OBJECT

 public:
  ArticleWebPage(QWebEngineProfile* profile, HtmlArticleView* view);

  // The next main-frame navigation to `url` (and only that one) is allowed.
  void expectLoad(const QUrl& url) { expected_ = url; }
  int refusedNavigations() const { return refusedNavigations_; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  HtmlArticleView* view_;
  QUrl expected_;
  int refusedNavigations_ = 0;
};

}  // namespace tarnwick::ui
