// Which of the web engine's libraries (and Qt Quick's, Qml's and our web module) a process has
// mapped, read from /proc/<pid>/maps: the real program maps none until its first web view.
#pragma once

#include <QFile>
#include <QStringList>

namespace tarnwick::app {

inline QStringList webLibrariesMapped(qint64 pid) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  QStringList found;
  if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("(maps unreadable)")};
  for (const QByteArray& line : maps.readAll().split('\n')) {
    for (const char* name : {"libQt6WebEngine", "libQt6Quick", "libQt6Qml", "libtarnwick_web"}) {
      if (line.contains(name) && !found.contains(QLatin1String(name))) found << QLatin1String(name);
    }
  }
  return found;
}

}  // namespace tarnwick::app
