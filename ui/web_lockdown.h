// What every web view of the application shares to show local pages without reaching anything:
// an off-the-record profile (memory cache, no cookies, no spelling service), the settings that
// switch off page JavaScript and everything that reaches the network, the disk or other windows,
// and a request interceptor that refuses (and logs) every scheme but the view's own and "data:".
// The article views and the help window use them; each adds its own scheme handler and page.
//
// UI thread only.
#pragma once

#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

class QObject;
class QWebEngineProfile;
class QWebEngineSettings;

namespace tarnwick::ui {

QWebEngineProfile* makeOffTheRecordProfile(QObject* parent);
// Page JavaScript, windows, storage, remote and file access, plug-ins, error pages, icons,
// prefetch and drop navigation off; sound only after a gesture.
void lockDownWebSettings(QWebEngineSettings* settings);

class SchemeRequestInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT

 public:
  // `schemes`: the allowed schemes in lower case ("data" is always allowed); `logName`: the
  // log's category for refusals.
  SchemeRequestInterceptor(QStringList schemes, const char* logName, QObject* parent = nullptr);

  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
  int refusedCount() const { return refused_; }

 Q_SIGNALS:
  void refused(const QUrl& url);

 private:
  QStringList schemes_;
  const char* logName_;
  int refused_ = 0;
};

}  // namespace tarnwick::ui
