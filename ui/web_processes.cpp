/*
 * Adds one Chromium flag to the environment, keeping those already set; it must run before the web
 * engine starts and reads them.
 */
#include "ui/web_processes.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QtGlobal>

namespace tarnwick::ui {

void chooseWebProcesses() {
  constexpr char kNoUnsandboxedZygote[] = "--no-unsandboxed-zygote";
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags.split(' ').contains(kNoUnsandboxedZygote)) return;
  if (!flags.isEmpty()) flags.append(' ');
  flags.append(kNoUnsandboxedZygote);
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace tarnwick::ui
