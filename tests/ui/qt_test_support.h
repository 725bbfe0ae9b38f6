// What the Qt tests share: condition waits and screenshots.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tarnwick::testing {

// Processes events until `done()` is true or `limit` has passed; returns done(). Generous limits:
// a loaded two-core machine must pass.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60));

// Saves `widget.grab()` as <build>/screenshots/<name>.png and returns the file's path.
QString saveScreenshot(QWidget& widget, const QString& name);

// Whether two painted colours are the same but for antialiasing and blending: each channel
// within `tolerance`.
bool coloursNear(const QColor& a, const QColor& b, int tolerance = 14);

}  // namespace tarnwick::testing
