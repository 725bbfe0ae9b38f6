/*
 * Answers page and resource requests in a fixed order of checks: address, shared paper tile, load
 * number, page itself, then the dictionary's provider. The first four are settled at once from the
 * state beginLoad set; a provider look-up goes to the task pool and comes back through the
 * application's event queue. Failures after the validity check go through fail(), which logs,
 * answers and signals.
 */
#include "ui/article/html/article_scheme_handler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineUrlRequestJob>

#include "article/resource_url.h"
#include "runtime/log.h"
#include "runtime/task_pool.h"
#include "ui/article/article_background.h"

namespace tarnwick::ui {
namespace {

const runtime::Logger& log() {
  static const runtime::Logger logger("org.tarnwick.ui", "article-resources");
  return logger;
}

// The buffer is a child of the job because the engine reads it after this function has returned;
// it goes away with the job.
void replyWith(QWebEngineUrlRequestJob* job, const QByteArray& mime, QByteArray data) {
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(data));
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime, buffer);
}

}  // namespace

// The view passes its site number as `load`, so successive pages of one dictionary share it and
// only `page` changes.
void ArticleSchemeHandler::beginLoad(std::uint64_t load, QByteArray page,
                                     std::shared_ptr<const dict::DictionaryResourceProvider> provider) {
  load_ = load;
  page_ = std::move(page);
  provider_ = std::move(provider);
}

void ArticleSchemeHandler::fail(QWebEngineUrlRequestJob* job, const QString& path) {
  const QUrl url = job->requestUrl();
  log().notice("[MDictSchemeHandler] {} \u2192 path={} \u2192 NOT FOUND", url.toString(QUrl::FullyEncoded).toStdString(),
               path.toStdString());
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  Q_EMIT notFound(url);
}

void ArticleSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (!url.isValid()) {
    job->fail(QWebEngineUrlRequestJob::UrlInvalid);
    return;
  }
  const QByteArray text = url.toEncoded();
  const auto request = article::resourceRequestFromURL(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  if (!request || url.scheme() == QLatin1String("bword")) {
    fail(job, request ? QString::fromStdString(request->path) : QString());
    return;
  }
  const QString path = QString::fromStdString(request->path);
  // Tested before the load number, so a page with an older number still gets the tile.
  if (article::isLinenTileRequest(*request)) {  // the reader's own paper, for every page
    if (linenTilePng().isEmpty()) {
      fail(job, path);
    } else {
      replyWith(job, QByteArrayLiteral("image/png"), linenTilePng());
    }
    return;
  }
  // With load_ at 5, a request naming 4 ends here.
  if (request->load && *request->load != load_) {  // a request of an older (or unknown) load
    fail(job, path);
    return;
  }
  if (request->load && request->path == "/") {  // the page itself
    if (page_.isEmpty()) {
      fail(job, path);
    } else {
      replyWith(job, QByteArrayLiteral("text/html;charset=UTF-8"), page_);
    }
    return;
  }
  if (!provider_) {
    fail(job, path);
    return;
  }
  QPointer<QWebEngineUrlRequestJob> pending(job);
  QPointer<ArticleSchemeHandler> self(this);
  // The task holds its own share of the provider, so a beginLoad meanwhile neither frees it nor
  // switches the look-up to another dictionary.
  runtime::TaskPool::shared().submit(
      runtime::TaskPriority::userInitiated,
      [pending, self, provider = provider_, resourcePath = request->path, path](std::stop_token) {
        std::optional<dict::DictionaryResource> resource = provider->resourceForPath(resourcePath);
        // Exactly 64 MiB still passes; one byte more is answered like a missing resource.
        if (resource && resource->data.size() > kResourceCap) resource.reset();
        // Shared, so that copying the queued call does not copy the resource's bytes.
        auto shared = std::make_shared<std::optional<dict::DictionaryResource>>(std::move(resource));
        // Posted to the application object and checked there: the handler and the request
        // may both be gone by then.
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        QMetaObject::invokeMethod(
            application,
            [pending, self, shared, path] {
              if (!pending || !self) return;  // the request was cancelled, or the view is gone
              if (!*shared) {
                self->fail(pending.data(), path);
                return;
              }
              const auto& data = (*shared)->data;
              // The byte array takes a copy, since the resource is freed with the closure while
              // the engine may still be reading.
              replyWith(pending.data(), QByteArray::fromStdString((*shared)->mimeType),
                        QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
            },
            Qt::QueuedConnection);
      });
}

}  // namespace tarnwick::ui
