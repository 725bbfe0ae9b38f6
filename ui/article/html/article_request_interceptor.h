// Refuses every request of an article page whose scheme is not one of the article schemes or
// "data:", and logs each refusal. One per article view's profile; runs on the UI thread.
#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace tarnwick::ui {

class ArticleRequestInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
  int refusedCount() const { return refused_; }

 Q_SIGNALS:
  void refused(const QUrl& url);

 private:
  int refused_ = 0;
};

}  // namespace tarnwick::ui
