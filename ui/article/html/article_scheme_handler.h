// Answers the requests of one article view's pages for the schemes "mdict", "zim", "sound" and
// "bword": the page of the current load, and the dictionary's pictures, fonts, style sheets and
// sounds from its resource provider.
//
// Every dictionary the view shows gets a number, carried in the host of its pages' base URL
// (resource_url.h). A request that names an earlier number is answered "not found", so a page of
// another dictionary, or a late request of a page shown before, never gets this dictionary's
// resources, and this dictionary's pages never get another's. Resource look-ups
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

  // From now on number `load` is current: its page is `page`, its resources come from `provider`.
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
