#pragma once

#include <QString>

#include <sys/types.h>

namespace kvel {

// Which file a local path named when the archive was opened. The engine keeps writing to an
// open file that has been removed or replaced, so the archive compares this before it writes.
class FileIdentity {
 public:
  // Remembers the file the path names now; a name that is no local file (a server's
  // "host:/path") is not watched.
  void remember(const QString& path);
  void forget() { m_watched = false; }
  // False when a watched path no longer names the same file.
  bool unchanged(const QString& path) const;

 private:
  bool m_watched = false;
  dev_t m_device = 0;
  ino_t m_inode = 0;
};

}  // namespace kvel
