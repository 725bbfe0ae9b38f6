// What the chrome tests share: the application's look (Fusion with the reader's buttons and our
// light or dark palette,
// the installed icon theme) and a screenshot of a widget in light, dark and right-to-left.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace tarnwick::testing {

// Fusion with the reader's buttons, the installed icon theme, and the light (or dark) palette of the application.
void useLook(bool dark);

// Saves screenshots "<name>-light", "<name>-dark" and "<name>-rtl" of `widget`; `prepare(rtl)`
// runs before each (it switches the widget's language to Hebrew for rtl, back otherwise).
void saveLookScreenshots(QWidget& widget, const QString& name, const std::function<void(bool rtl)>& prepare);

}  // namespace tarnwick::testing
