#pragma once

#include <QString>

namespace kvel {

inline constexpr const char* kInstanceLockName = "GQOW_LV_fftjewlsne07286";

// An exclusive lock held until release() or the end of the process. The named lock is a file
// named after the lock name in the user's runtime folder: one running copy per user session.
// The folder lock is taken on a folder itself, which needs no write access to it: one running
// copy per program folder, whichever user or session starts it.
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(const QString& name);
  static SingleInstanceLock onFolder(const QString& folder);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  enum class Result { Acquired, HeldElsewhere, Failed };
  // Failed: the lock file cannot be opened or locked for another reason than a holder.
  Result acquire();
  // Safe to call more than once.
  void release();
  bool isHeld() const { return m_fd >= 0; }
  const QString& path() const { return m_path; }

 private:
  enum class Kind { File, Folder };
  SingleInstanceLock(Kind kind, const QString& path) : m_kind(kind), m_path(path) {}

  Kind m_kind = Kind::File;
  QString m_path;
  int m_fd = -1;
};

// $XDG_RUNTIME_DIR, or a per-user name in the temporary folder when it is not set.
QString instanceLockPath(const QString& name);

}  // namespace kvel
