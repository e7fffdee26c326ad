#pragma once

#include <QString>

namespace kvel {

inline constexpr const char* kInstanceLockName = "GQOW_LV_fftjewlsne07286";

// One running copy per user: an exclusive lock on a file named after the lock name in the
// user's runtime folder, held until release() or the end of the process.
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(const QString& name);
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
  QString m_path;
  int m_fd = -1;
};

// $XDG_RUNTIME_DIR, or a per-user name in the temporary folder when it is not set.
QString instanceLockPath(const QString& name);

}  // namespace kvel
