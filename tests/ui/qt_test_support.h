// What the Qt tests share: condition waits, screenshots and scripts run in an article page.
#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tarnwick::ui {
class HtmlArticleView;
}

namespace tarnwick::testing {

// Processes events until `done()` is true or `limit` has passed; returns done(). Generous limits:
// a loaded two-core machine must pass.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Saves `widget.grab()` as <build>/screenshots/<name>.png and returns the file's path.
QString saveScreenshot(QWidget& widget, const QString& name);

// Runs `script` in the application world of the view's page and waits for its result.
QVariant evaluate(ui::HtmlArticleView& view, const QString& script);

}  // namespace tarnwick::testing
