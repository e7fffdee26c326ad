#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kvel::bench {

// The server as the service unit starts it: no arguments, offscreen, its own runtime folder
// for the single-instance lock; what it writes to the console is appended to console.txt.
void startServer(QProcess& server, const QString& folder);

// The lines' device paths: a port name has at most 19 characters, so the links lie in /tmp
// under the site folder's own suffix, and go with it.
struct LineLinks {
  LineLinks(const QString& site, int lines);
  ~LineLinks();
  LineLinks(const LineLinks&) = delete;
  LineLinks& operator=(const LineLinks&) = delete;
  QStringList paths;
};

}  // namespace kvel::bench
