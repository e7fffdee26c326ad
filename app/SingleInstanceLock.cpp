/*
 * Takes an exclusive, non-blocking flock either on a per-user lock file or on a folder opened
 * read-only. The descriptor stays open as long as the lock is held, and release or the destructor
 * gives it up.
 */
#include "app/SingleInstanceLock.h"

#include <QDir>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kvel {

QString instanceLockPath(const QString& name) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // With the runtime folder set, the file is "<name>.lock" there; without it, the user id is added
  // to the name in the temporary folder, so users do not share a lock.
  if (!runtime.isEmpty()) return QDir(runtime).filePath(name + QStringLiteral(".lock"));
  return QDir(QDir::tempPath()).filePath(QStringLiteral("%1-%2.lock").arg(name).arg(::getuid()));
}

SingleInstanceLock::SingleInstanceLock(const QString& name) : m_path(instanceLockPath(name)) {}

SingleInstanceLock SingleInstanceLock::onFolder(const QString& folder) {
  return SingleInstanceLock(Kind::Folder, folder);
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::Result SingleInstanceLock::acquire() {
  // A second call while the lock is held succeeds without opening the path again.
  if (m_fd >= 0) return Result::Acquired;
  // No symlink following: the fallback folder is shared by every user. Close-on-exec: the
  // process that Restart starts must not inherit the lock.
  const QByteArray path = QFile::encodeName(m_path);
  const int fd = m_kind == Kind::Folder ? ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                        : ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Result::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close, which could change it; only EWOULDBLOCK means another holder.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? Result::HeldElsewhere : Result::Failed;
  }
  m_fd = fd;
  return Result::Acquired;
}

void SingleInstanceLock::release() {
  if (m_fd < 0) return;
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
  // Resetting to -1 makes later calls, including the destructor's, return at once.
  m_fd = -1;
}

}  // namespace kvel
