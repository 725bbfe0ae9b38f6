/*
 * Restricts a web view at three levels: what its profile stores, what its pages may do, and which
 * requests go out. The three are independent, so a view has to apply each one. The interceptor
 * checks a request's scheme against its list; one that isn't there is blocked, counted, logged and
 * then announced by refused().
 */
#include "ui/web_lockdown.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>

#include "runtime/log.h"

namespace tarnwick::ui {

QWebEngineProfile* makeOffTheRecordProfile(QObject* parent) {
  auto* profile = new QWebEngineProfile(parent);  // no storage name: off the record
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile->setSpellCheckEnabled(false);
  return profile;
}

void lockDownWebSettings(QWebEngineSettings* settings) {
  using S = QWebEngineSettings;
  for (S::WebAttribute off : {S::JavascriptEnabled, S::JavascriptCanOpenWindows, S::JavascriptCanAccessClipboard,
                              S::LocalStorageEnabled, S::LocalContentCanAccessRemoteUrls, S::LocalContentCanAccessFileUrls,
                              S::HyperlinkAuditingEnabled, S::ErrorPageEnabled, S::PluginsEnabled,
                              S::FullScreenSupportEnabled, S::ScreenCaptureEnabled, S::WebGLEnabled,
                              S::AutoLoadIconsForPage, S::TouchIconsEnabled, S::FocusOnNavigationEnabled,
                              S::AllowRunningInsecureContent, S::DnsPrefetchEnabled, S::PdfViewerEnabled,
                              S::NavigateOnDropEnabled}) {
    settings->setAttribute(off, false);
  }
  // The one attribute switched on, since here true is the restricting value.
  settings->setAttribute(S::PlaybackRequiresUserGesture, true);
}

SchemeRequestInterceptor::SchemeRequestInterceptor(QStringList schemes, const char* logName, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), schemes_(std::move(schemes)), logName_(logName) {
  schemes_.append(QStringLiteral("data"));
}

void SchemeRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  // The comparison is case-sensitive, so an entry with capitals would never match. Returning
  // without block() lets the request go on.
  if (schemes_.contains(url.scheme().toLower())) return;
  info.block(true);
  ++refused_;
  const runtime::Logger log("org.tarnwick.ui", logName_);
  // Encoding keeps control characters out of the log, and the cut at 512 characters bounds long
  // "data"-like addresses.
  log.notice("refused a request: {} (resource type {})", url.toString(QUrl::FullyEncoded).left(512).toStdString(),
             static_cast<int>(info.resourceType()));
  Q_EMIT refused(url);
}

}  // namespace tarnwick::ui
