#include "ui/web_rendering.h"

#include <QCoreApplication>
#include <QtGlobal>

namespace tarnwick::ui {
namespace {

QtMessageHandler toolkitMessageHandler = nullptr;

// The toolkit says once per start that it cannot make an OpenGL context; with the integration
// switched off on purpose that line is only noise on the user's terminal.
void dropNoOpenGLNotice(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform OpenGL context"))) return;
  if (toolkitMessageHandler != nullptr) toolkitMessageHandler(type, context, message);
}

}  // namespace

bool webDrawsInSoftware() {
  return !qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && qEnvironmentVariableIntValue("TARNWICK_WEB_GPU") != 1;
}

void chooseWebRendering() {
  // The web engine, loaded after the application object, needs the toolkit's shared OpenGL
  // contexts switched on before it: without them it warns that it was started from a plug-in and
  // its first view crashes. Set here as the engine sets it itself when it is linked in.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  if (!webDrawsInSoftware()) return;
  // The web engine still asks the toolkit for an OpenGL context to share, and on X11 that loads
  // the system's OpenGL driver (Mesa's llvmpipe with LLVM: some 37 MiB) that nothing then draws
  // with. Without the X11 OpenGL integration no context is made; the views draw as before.
  if (qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) return;
  qputenv("QT_XCB_GL_INTEGRATION", "none");
  toolkitMessageHandler = qInstallMessageHandler(dropNoOpenGLNotice);
}

}  // namespace tarnwick::ui
