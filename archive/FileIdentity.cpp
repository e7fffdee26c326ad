/*
 * Records the device and inode that a local path names, then compares them later, so a removed or
 * replaced file is noticed.
 */
#include "archive/FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace kvel {

void FileIdentity::remember(const QString& path) {
  struct stat info {};
  m_watched = ::stat(QFile::encodeName(path).constData(), &info) == 0;
  m_device = info.st_dev;
  m_inode = info.st_ino;
}

bool FileIdentity::unchanged(const QString& path) const {
  if (!m_watched) return true;
  struct stat info {};
  // A watched path that can no longer be found counts as changed.
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return false;
  return info.st_dev == m_device && info.st_ino == m_inode;
}

}  // namespace kvel
