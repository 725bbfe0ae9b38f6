// Answers the requests of one article view's pages for the schemes "mdict", "zim", "sound" and
// "bword": the page of the current load, and the dictionary's pictures, fonts, style sheets and
// sounds from its resource provider.
//
// Every load has a number, carried in the host of its base URL (resource_url.h). A request that
// names an older load is answered "not found", so a page reused across dictionaries, or a late
// request of the previous page, never gets another dictionary's resources. Resource look-ups
// (and any decompression they need) run on the task pool; the answer is given on the UI thread,
// unless the request was cancelled meanwhile.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <cstdint>
#include <memory>

#include "dict/resource_provider.h"

namespace tarnwick::ui {

class ArticleSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT

 public:
  // A resource larger than this is not served.
  static constexpr std::size_t kResourceCap = 64u << 20;

  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

  // From now on load `load` is current: its page is `page`, its resources come from `provider`.
  void beginLoad(std::uint64_t load, QByteArray page, std::shared_ptr<const dict::DictionaryResourceProvider> provider);
  std::uint64_t currentLoad() const { return load_; }
  const std::shared_ptr<const dict::DictionaryResourceProvider>& provider() const { return provider_; }

  void requestStarted(QWebEngineUrlRequestJob* job) override;

 Q_SIGNALS:
  // A request answered "not found" (refused, missing, or of an older load).
  void notFound(const QUrl& url);

 private:
  void fail(QWebEngineUrlRequestJob* job, const QString& path);

  std::uint64_t load_ = 0;
  QByteArray page_;
  std::shared_ptr<const dict::DictionaryResourceProvider> provider_;
};

}  // namespace tarnwick::ui
