/*
 * Writes a secret to a temporary '.new' file beside the target, owner-only from creation. The
 * temporary replaces the target only after every byte, the owner change and fsync succeed; any
 * failure removes it and leaves the target untouched.
 */
#include "opc/ua/security/UaSecretFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvel::ua {

bool writeSecretFile(const QString& path, const QByteArray& bytes, std::optional<FileOwner> owner) {
  const QByteArray target = QFile::encodeName(path);
  const QByteArray temporary = target + ".new";
  ::unlink(temporary.constData());
  // O_EXCL refuses a file that reappears after the unlink, so nothing that already existed, with
  // its own mode or owner, is written through.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return false;
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
    // A short write continues from where it stopped; an error or zero ends the loop, and the size
    // check below then fails.
    if (n <= 0) break;
    written += n;
  }
  const bool owned = !owner || ::fchown(fd, owner->uid, owner->gid) == 0;
  const bool ok = written == bytes.size() && owned && ::fsync(fd) == 0;
  ::close(fd);
  if (ok && ::rename(temporary.constData(), target.constData()) == 0) return true;
  // The caller's message tells why, not that the clean-up worked.
  const int cause = errno;
  ::unlink(temporary.constData());
  errno = cause;
  return false;
}

}  // namespace kvel::ua
