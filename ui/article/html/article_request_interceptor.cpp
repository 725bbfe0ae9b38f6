#include "ui/article/html/article_request_interceptor.h"

#include "article/resource_url.h"
#include "runtime/log.h"

namespace tarnwick::ui {
namespace {

const runtime::Logger& log() {
  static const runtime::Logger logger("org.tarnwick.ui", "article-requests");
  return logger;
}

bool isAllowedScheme(const QString& scheme) {
  if (scheme == QLatin1String("data")) return true;
  for (std::string_view ours : article::kArticleSchemes) {
    if (scheme == QLatin1String(ours.data(), static_cast<qsizetype>(ours.size()))) return true;
  }
  return false;
}

}  // namespace

void ArticleRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  if (isAllowedScheme(url.scheme().toLower())) return;
  info.block(true);
  ++refused_;
  log().notice("refused an article request: {} (resource type {})", url.toString(QUrl::FullyEncoded).left(512).toStdString(),
               static_cast<int>(info.resourceType()));
  Q_EMIT refused(url);
}

}  // namespace tarnwick::ui
