#include "ui/web_rendering.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace tarnwick::ui {

void chooseWebRendering() {
  if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIntValue("TARNWICK_WEB_GPU") == 1) return;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace tarnwick::ui
