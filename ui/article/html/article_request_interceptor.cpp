/*
 * Gives the shared scheme filter its list from article::kArticleSchemes, the same list for which
 * the view installs its scheme handler, so the two stay in step.
 */
#include "ui/article/html/article_request_interceptor.h"

#include "article/resource_url.h"

namespace tarnwick::ui {
namespace {

QStringList articleSchemes() {
  QStringList schemes;
  for (std::string_view ours : article::kArticleSchemes) {
    schemes.append(QString::fromLatin1(ours.data(), static_cast<qsizetype>(ours.size())));
  }
  return schemes;
}

}  // namespace

ArticleRequestInterceptor::ArticleRequestInterceptor(QObject* parent)
    : SchemeRequestInterceptor(articleSchemes(), "article-requests", parent) {}

}  // namespace tarnwick::ui
