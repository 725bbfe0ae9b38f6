// The web engine's processes under this test process (children of children too), by command line.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <map>

namespace tarnwick::app {

// Records each readable process's parent from /proc first, then climbs from each recorded process
// towards this one, so the order of the listing does not matter, and returns the matching command
// lines.
inline QStringList webEngineProcesses() {
  std::map<int, int> parent;
  for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool number = false;
    const int pid = name.toInt(&number);
    if (!number) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself hold spaces or ")", so the split starts after the last
    // one: "42 (a b) S 7 1" leaves "S 7 1", whose second field, 7, is the parent.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1) parent[pid] = fields[1].toInt();
  }
  QStringList out;
  for (const auto& [pid, ignored] : parent) {
    int up = pid;
    while (up > 1 && up != ::getpid() && parent.contains(up)) up = parent[up];
    // A climb that ended at pid 1 or at an unrecorded parent is no descendant.
    if (up != ::getpid() || pid == ::getpid()) continue;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    // The kernel separates the arguments with NUL bytes.
    const QString command = QString::fromUtf8(cmdline.readAll().replace('\0', ' '));
    if (command.contains(QStringLiteral("QtWebEngineProcess"))) out << command;
  }
  return out;
}

}  // namespace tarnwick::app
