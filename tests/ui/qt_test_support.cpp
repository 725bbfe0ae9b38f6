#include "qt_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QTest>
#include <QWebEngineScript>

#include "ui/article/html/article_web_page.h"
#include "ui/article/html/html_article_view.h"

namespace tarnwick::testing {

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

QString saveScreenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TARNWICK_SCREENSHOT_DIR));
  const QString path = QStringLiteral(TARNWICK_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
  // What the event loop would do before painting: lay out what changed (a text set just now).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  widget.grab().save(path);
  return path;
}

QVariant evaluate(ui::HtmlArticleView& view, const QString& script) {
  bool done = false;
  QVariant value;
  view.page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
    value = result;
    done = true;
  });
  waitFor([&] { return done; });
  return value;
}

}  // namespace tarnwick::testing
